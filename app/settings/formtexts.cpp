/*
 * Builds the list of texts for the form's widgets from a fixed table of rows. For each row,
 * formTexts looks the key up in the caller's message lines, lets shaped put the text into its
 * final form and copies the row's widget name, target and index beside it. No widget is touched
 * here and nothing is kept between calls, so the result depends on the given lines alone. To give
 * another widget a text, a row in the table is enough.
 */
#include "formtexts.h"

#include "messagetable.h"

namespace {

// How a looked-up text becomes the widget's text.
enum class Shape {
    AsIs,
    Colon,       // followed by ":"
    // For units that follow a number. unitEntries uses the same keys "Millimeters" and "Pixel" for
    // its combo box but shows them unchanged, so the case is altered here and not in the message
    // table.
    LowerCase,
    Opener,      // followed by ">>", the preview area's open mark
};

// One widget text to fill in. The members point at string literals, so the table needs no
// clean-up, and formTexts makes QStrings from them.
struct FormTextRow {
    // Passed on unchanged as FormText::objectName, so the spelling here must be exactly the one
    // the form uses for the widget.
    const char* objectName;
    FormTextTarget target;
    // Counts from 0 and picks the tab or the list item. Captions and group titles have no parts to
    // choose from and carry 0.
    int index;
    // Need not be unique: "Profile" serves both a tab title and a label, and "PageSize" serves two
    // labels. Changing such a text in the message table changes every widget that shares the key.
    const char* key;
    Shape shape;
};

// Short names that keep a row of the table on one line.
constexpr FormTextTarget kTab = FormTextTarget::TabTitle;
constexpr FormTextTarget kCaption = FormTextTarget::Caption;
constexpr FormTextTarget kGroup = FormTextTarget::GroupTitle;
constexpr FormTextTarget kItem = FormTextTarget::ListItem;

// The order of the rows is the order of the result. Tab and item rows address their target by
// position, so moving a tab or a list item in the form means changing the index here as well.
const FormTextRow kFormTextRows[] = {
    // Tab titles.
    {"tabWidget", kTab, 0, "Profile", Shape::AsIs},
    {"tabWidget", kTab, 1, "Image", Shape::AsIs},
    {"tabWidget", kTab, 2, "ColorDropOut", Shape::AsIs},
    {"tabWidget", kTab, 3, "Paper", Shape::AsIs},
    {"tabWidget", kTab, 4, "Options", Shape::AsIs},
    {"tabWidget", kTab, 5, "Information", Shape::AsIs},
    // Buttons below the tabs.
    {"buttonScan", kCaption, 0, "Scan", Shape::AsIs},
    {"buttonDefault", kCaption, 0, "Defaults", Shape::AsIs},
    {"buttonExit", kCaption, 0, "Exit", Shape::AsIs},
    {"buttonPreviewOpen", kCaption, 0, "PreviewWindow", Shape::Opener},
    {"buttonPreview", kCaption, 0, "Preview", Shape::AsIs},
    // Profile tab.
    {"labelEvent", kCaption, 0, "Event", Shape::Colon},
    {"buttonReset", kCaption, 0, "ClearAll", Shape::AsIs},
    {"labelDescription", kCaption, 0, "Description", Shape::Colon},
    // The six output streams, the same row in both image lists.
    {"listImage", kItem, 0, "FrontColor", Shape::AsIs},
    {"listImage", kItem, 1, "RearColor", Shape::AsIs},
    {"listImage", kItem, 2, "FrontGray", Shape::AsIs},
    {"listImage", kItem, 3, "RearGray", Shape::AsIs},
    {"listImage", kItem, 4, "FrontBW", Shape::AsIs},
    {"listImage", kItem, 5, "RearBW", Shape::AsIs},
    {"listImageColorDrop", kItem, 0, "FrontColor", Shape::AsIs},
    {"listImageColorDrop", kItem, 1, "RearColor", Shape::AsIs},
    {"listImageColorDrop", kItem, 2, "FrontGray", Shape::AsIs},
    {"listImageColorDrop", kItem, 3, "RearGray", Shape::AsIs},
    {"listImageColorDrop", kItem, 4, "FrontBW", Shape::AsIs},
    {"listImageColorDrop", kItem, 5, "RearBW", Shape::AsIs},
    // Image tab.
    {"labelBrightness", kCaption, 0, "Brightness", Shape::Colon},
    {"labelContrast", kCaption, 0, "Contrast", Shape::Colon},
    {"labelResolution", kCaption, 0, "Resolution", Shape::Colon},
    {"labelInvert", kCaption, 0, "Invert", Shape::Colon},
    {"labelPaperSize", kCaption, 0, "PageSize", Shape::Colon},
    {"labelScanSource", kCaption, 0, "ScanSource", Shape::Colon},
    {"labelProfile", kCaption, 0, "Profile", Shape::Colon},
    {"labelFileName", kCaption, 0, "ImageName", Shape::Colon},
    {"labelImagePath", kCaption, 0, "ImagePath", Shape::Colon},
    {"labelFileFormat", kCaption, 0, "FileFormat", Shape::Colon},
    {"buttonMore", kCaption, 0, "More", Shape::AsIs},
    // Color Dropout tab.
    {"labelColorDrop", kCaption, 0, "ColorDropOut", Shape::Colon},
    {"labelBackgroundLevel", kCaption, 0, "BackgroundLevel", Shape::Colon},
    {"labelRed", kCaption, 0, "Red", Shape::Colon},
    {"labelGreen", kCaption, 0, "Green", Shape::Colon},
    {"labelBlue", kCaption, 0, "Blue", Shape::Colon},
    {"checkAdvanceProcessiing", kCaption, 0, "AdvanceProcessing", Shape::AsIs},
    // Paper tab.
    {"labelPaperSizePaper", kCaption, 0, "PageSize", Shape::Colon},
    {"radioPortrait", kCaption, 0, "Portrait", Shape::AsIs},
    {"radioLandscape", kCaption, 0, "Landscape", Shape::AsIs},
    {"labelXOffset", kCaption, 0, "XOffset", Shape::Colon},
    {"labelYOffset", kCaption, 0, "YOffset", Shape::Colon},
    {"labelWidth", kCaption, 0, "Width", Shape::Colon},
    {"labelLength", kCaption, 0, "Length", Shape::Colon},
    {"groupMultifeed", kGroup, 0, "MultiPageDetect", Shape::AsIs},
    {"checkAdditionalLength", kCaption, 0, "LengthDetection", Shape::AsIs},
    {"checkUltrasonic", kCaption, 0, "UltraSonic", Shape::AsIs},
    {"checkMultifeedStop", kCaption, 0, "MutifeedStopScan", Shape::AsIs},
    {"labelAlarm", kCaption, 0, "SoundAlarm", Shape::Colon},
    {"checkEjectOpposite", kCaption, 0, "EjectOpposite", Shape::AsIs},
    // Options tab.
    {"labelRotation", kCaption, 0, "RotationDegree", Shape::Colon},
    {"checkBlankPage", kCaption, 0, "BlankRemovalThreshold", Shape::Colon},
    {"groupEdgeFill", kGroup, 0, "EdgeFill", Shape::AsIs},
    {"labelLeft", kCaption, 0, "Left", Shape::Colon},
    {"labelTop", kCaption, 0, "Top", Shape::Colon},
    {"labelRight", kCaption, 0, "Right", Shape::Colon},
    {"labelBottom", kCaption, 0, "Bottom", Shape::Colon},
    {"labelEdgeFillUnit", kCaption, 0, "Millimeters", Shape::LowerCase},
    {"groupDeskpeckle", kGroup, 0, "Despeckle", Shape::AsIs},
    {"labelNoiseNumber", kCaption, 0, "NoiseNumber", Shape::Colon},
    {"labelNoiseRadius", kCaption, 0, "NoiseRadius", Shape::Colon},
    {"labelDespeckleUnit", kCaption, 0, "Pixel", Shape::LowerCase},
    {"labelBackground", kCaption, 0, "BackgroundSetting", Shape::Colon},
    {"radioWhite", kCaption, 0, "BackgroundWhite", Shape::AsIs},
    {"radioBlack", kCaption, 0, "BackgroundBlack", Shape::AsIs},
    {"labelImageCount", kCaption, 0, "ImageCount", Shape::Colon},
    {"labelEnergySaver", kCaption, 0, "EnableEnergySaver", Shape::Colon},
    {"labelTransport", kCaption, 0, "WaitingJob", Shape::Colon},
    {"labelEnergySaverUnit", kCaption, 0, "Minutes", Shape::AsIs},
    {"labelTransportUnit", kCaption, 0, "Seconds", Shape::LowerCase},
    // Information tab.
    {"labelScannerModel", kCaption, 0, "ScannerModel", Shape::Colon},
    {"labelSerialNumber", kCaption, 0, "SerialNumber", Shape::Colon},
    {"labelDriverVersion", kCaption, 0, "Version", Shape::Colon},
    {"labelIODriverVersion", kCaption, 0, "IODriverVer", Shape::Colon},
    {"labelFWVersion", kCaption, 0, "FWVer", Shape::Colon},
};

// Adds punctuation or changes case after the lookup, so the message table holds the bare word:
// "Width" becomes "Width:" and "Minutes" stays as it is. An empty text is shaped too, so a blank
// "Width=" line gives ":".
QString shaped(const QString& text, Shape shape)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // Shape that was added but not handled.
    switch (shape) {
    case Shape::Colon:
        return text + QLatin1Char(':');
    case Shape::LowerCase:
        return text.toLower();
    case Shape::Opener:
        return text + QLatin1String(">>");
    case Shape::AsIs:
        break;
    }
    return text;
}

} // namespace

// The result can be shorter than the table of rows, so a position in it says nothing about the
// row. Use the object name, target and index of the entry instead.
std::vector<FormText> formTexts(const QStringList& lines)
{
    std::vector<FormText> texts;
    for (const FormTextRow& row : kFormTextRows) {
        const QString text = lookupMessage(lines, QLatin1String(row.key));
        // Tests for null, not for empty: a key that is present but blank still gives an entry.
        // There is no fall back to the built-in English as in entryText, because a skipped caption
        // shifts no other text.
        if (text.isNull())
            continue;
        texts.push_back(
            {QLatin1String(row.objectName), row.target, row.index, shaped(text, row.shape)});
    }
    return texts;
}
