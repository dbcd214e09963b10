# One page of the user's guide: cmake -DCMARK=cmark-gfm -DIN=page.md -DOUT=page.html -DSTYLE=guide.css
# -P page.cmake. The page's first heading is its title; second and third level headings get their
# text as id, so that links can point at them; links to other pages (.md) and to the pictures
# (../screenshots/) are turned into the built folder's names.
execute_process(COMMAND ${CMARK} --unsafe --extension table ${IN}
                OUTPUT_VARIABLE body RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CMARK} failed on ${IN}: ${error}")
endif()
file(READ ${IN} source)
string(REGEX MATCH "^# ([^\n]*)" title "${source}")
set(title "${CMAKE_MATCH_1}")
# The start page's heading names the guide already; the others get its name after their own.
if(NOT title MATCHES "操作ガイド")
    string(APPEND title " - ＫＲＮ－Ｔ２０ 操作ガイド")
endif()
file(READ ${STYLE} style)

# A line break inside a Japanese sentence is no space: it goes where a non-ASCII character
# (a byte outside the printable ASCII range) stands on either side.
string(REGEX REPLACE "([^\n -~])\n([^\n -~<])" "\\1\\2" body "${body}")
string(REGEX REPLACE "<h([23])>([^<]*)</h[23]>" "<h\\1 id=\"\\2\">\\2</h\\1>" body "${body}")
string(REGEX REPLACE "href=\"([A-Za-z0-9_-]+)\\.md" "href=\"\\1.html" body "${body}")
string(REGEX REPLACE "src=\"\\.\\./screenshots/" "src=\"images/" body "${body}")

file(WRITE ${OUT} "<!DOCTYPE html>
<html lang=\"ja\">
<head>
<meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<title>${title}</title>
<style>
${style}</style>
</head>
<body>
<main>
${body}</main>
</body>
</html>
")
