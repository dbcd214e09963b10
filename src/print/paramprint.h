// The two printed pages of a document: page 1 lists the parameters as the parameter list shows
// them, page 2 the 31 points. The layout is measured in twips (1/1440 inch) from the page's own
// size, so the same painting serves a printer, the preview and a PDF file alike.
#pragma once

#include <QDateTime>
#include <QFont>
#include <QPointF>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "data/paramdata.h"
#include "data/paramlimits.h"
#include "data/pointdata.h"

class QPainter;
class QPaintDevice;
class QPagedPaintDevice;
class QRect;

namespace krn {

inline constexpr int kPrintPageCount = 2;

// What the pages show, taken from the document when a page is drawn.
struct PrintContent {
    const CParamData* params = nullptr;
    const PointTable* points = nullptr;
    ParamLimits limits;     // of the actuator type params carries
    bool fullMode = false;  // the "その他" group on page 1
    QString pathName;       // empty for a document never saved
    QDateTime printedAt;    // shown at the top right as "yyyy/MM/dd HH:mm"
};

// Page geometry and fonts of one print job, in twips with y pointing up from the top edge of the
// page area (rows go to negative y).
class CParamPrintLayout {
public:
    // Measures the page area `pageRect` (device units of `device`) and sizes both fonts after its
    // height: the body font at height / 170 tenths of a point, the header font at height / 210.
    CParamPrintLayout(QPaintDevice* device, const QRect& pageRect);

    // Draws page `page` (1 or 2) with its header; any other page number gets the header only.
    void PrintPage(QPainter* painter, int page, const PrintContent& content) const;

    int FullWidth() const { return fullWidth_; }
    int FullHeight() const { return fullHeight_; }
    int LineHeight() const { return lineHeight_; }
    int LeftMargin() const { return leftMargin_; }
    int TopMargin() const { return topMargin_; }
    int PrintableWidth() const { return printableWidth_; }
    const QFont& BodyFont() const { return bodyFont_; }
    const QFont& HeaderFont() const { return headerFont_; }

private:
    QPointF ToDevice(int x, int y) const;
    void DrawTextAt(QPainter* painter, int x, int y, const QString& text) const;
    void DrawRule(QPainter* painter) const;
    void PrintHeader(QPainter* painter, const PrintContent& content) const;
    void PrintParamPage(QPainter* painter, const PrintContent& content) const;
    void PrintPointPage(QPainter* painter, const PrintContent& content) const;
    void PrintParamRow(QPainter* painter, int row, int indent, const QString& label,
                       const QString& value, const QString& range) const;
    void PrintPointRow(QPainter* painter, int row, const std::array<QString, 7>& cells) const;
    // A point's second row: its comment from the mode column to the right edge.
    void PrintCommentRow(QPainter* painter, int row, const QString& comment) const;
    // Draws `text` like DrawTextAt, in smaller type when it is wider than `width` twips (less a
    // little air), so that it is never cut short.
    void DrawFittedText(QPainter* painter, int x, int y, const QString& text, int width) const;

    double dpiX_ = 1440.0;
    double dpiY_ = 1440.0;
    QPointF origin_;
    int fullWidth_ = 0;
    int fullHeight_ = 0;
    int lineHeight_ = 0;
    int leftMargin_ = 0;
    int topMargin_ = 0;
    int printableWidth_ = 0;
    int printableHeight_ = 0;
    QFont bodyFont_;
    QFont headerFont_;
};

// The cells of a point's first printed row: number as "%02d", mode text (empty for 255 and unknown
// codes), move amount, speed, grip force, zone on, zone off. Every value is printed whatever the
// mode uses, so a cleared point shows its stored zeros.
std::array<QString, 7> PrintPointCells(int index, const CPointData& point);

// Draws pages `first` to `last` (clamped to 1..2) onto `device` through `painter`, which is active
// on it, starting a new device page before each page after the first. The page area is the device's
// paint rectangle, whose top left corner is the painter's origin. `content` is asked for each page
// as it is drawn; when it has nothing (the document went away) the job ends there.
void PrintPages(QPainter* painter, QPagedPaintDevice* device, int first, int last,
                const std::function<std::optional<PrintContent>()>& content);

}  // namespace krn
