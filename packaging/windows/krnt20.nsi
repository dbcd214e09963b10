; The Windows installer of the KRN-T20 set-up tool, built by tools/windows/package with makensis:
;   makensis -DVERSION=1.1.3 -DSRCDIR=<staged files> -DOUTFILE=<setup.exe> -DICON=<krnt20.ico> krnt20.nsi
; It installs the program into Program Files with setting.ini beside it, a Start-menu entry, the
; .krd file type ("KRN.Document", "KRN Document", the program's icon) and an uninstaller.
; A 64-bit installer for a 64-bit program.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "x64.nsh"

!define PRODUCT "ＫＲＮ－Ｔ２０"
!define COMPANY "Velmora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KrnT20"
!define PROGID "KRN.Document"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${COMPANY}\KRN-T20"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1041 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1041 "FileDescription" "${PRODUCT} セットアップ"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\krnt20.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT} は 64 ビット版の Windows で動作します。"
        Abort
    ${EndIf}
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "${PRODUCT}" SecMain
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "${SRCDIR}\krnt20.exe"
    File "${SRCDIR}\krnt20ctl.exe"
    File "${SRCDIR}\setting.ini"
    File "${SRCDIR}\qt.conf"
    File "${SRCDIR}\README.txt"
    ; The user's guide (guide\index.html), when the package has it.
    File /nonfatal /r "${SRCDIR}\guide"
    SetOutPath "$INSTDIR\translations"
    File "${SRCDIR}\translations\qtbase_ja.qm"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; Start menu, for every user
    SetShellVarContext all
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\krnt20.exe" "" "$INSTDIR\krnt20.exe" 0

    ; The document type: double-clicking a .krd file opens it in the program.
    WriteRegStr HKLM "Software\Classes\.krd" "" "${PROGID}"
    WriteRegStr HKLM "Software\Classes\${PROGID}" "" "KRN Document"
    WriteRegStr HKLM "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\krnt20.exe,0"
    WriteRegStr HKLM "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\krnt20.exe" "%1"'
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

    ; Apps & features
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\krnt20.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    Delete "$INSTDIR\krnt20.exe"
    Delete "$INSTDIR\krnt20ctl.exe"
    Delete "$INSTDIR\setting.ini"
    Delete "$INSTDIR\qt.conf"
    Delete "$INSTDIR\README.txt"
    RMDir /r "$INSTDIR\guide"
    Delete "$INSTDIR\translations\qtbase_ja.qm"
    RMDir "$INSTDIR\translations"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$INSTDIR\.."

    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"

    ; The extension goes only while it still names this program's type.
    ReadRegStr $0 HKLM "Software\Classes\.krd" ""
    StrCmp $0 "${PROGID}" 0 +2
        DeleteRegKey HKLM "Software\Classes\.krd"
    DeleteRegKey HKLM "Software\Classes\${PROGID}"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; The user's own settings (HKCU\Software\Velmora\KrnT20) stay.
SectionEnd
