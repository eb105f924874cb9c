// The summary of a profile that the Profile tab shows for the selected
// profile: images, resolution, page size, source, first file and what
// happens to an existing file, one line each.
#pragma once

#include "settingsfile.h"
#include "uisetting.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The extension of a FileFormat value (".jpg" ... ".pdf"; empty for values
// that name no format).
QString fileFormatExtension(int fileFormat);

// The six lines of the summary, joined by line feeds. `paperSizeText` is the
// text of the paper-size entry at the profile's PaperSize (empty when the
// list has none); `texts` are the profile's own template and folder; the
// first file name is expanded for sequence number 1 at `now`. A key the
// message table lacks shows as the key. The result is plain text, never
// markup.
QString profileDescription(const UISETTING& setting, const SettingTexts& texts,
                           const QString& paperSizeText, const QStringList& messageLines,
                           const QDateTime& now);
