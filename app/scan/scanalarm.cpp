#include "scanalarm.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

ScanAlarm::ScanAlarm(QObject* parent)
    : QObject(parent)
    , soundsAvailable(!QMediaDevices::audioOutputs().isEmpty())
{
}

ScanAlarm::~ScanAlarm() = default;

void ScanAlarm::ring(const QString& path)
{
    ++rings;
    emit rung();
    if (soundsAvailable)
        QMetaObject::invokeMethod(this, "playOnGuiThread", Qt::QueuedConnection,
                                  Q_ARG(QString, path));
}

void ScanAlarm::stop()
{
    if (soundsAvailable)
        QMetaObject::invokeMethod(this, "stopOnGuiThread", Qt::QueuedConnection);
}

void ScanAlarm::playOnGuiThread(const QString& path)
{
    // The sound is read on a thread of Qt's that waits for it: a FIFO (or a
    // device) would hold it, and the program's end with it, for ever.
    if (!QFileInfo(path).isFile())
        return;
    if (!effect) {
        effect = std::make_unique<QSoundEffect>();
        connect(effect.get(), &QSoundEffect::playingChanged, this,
                [this] { playing = effect->isPlaying(); });
    }
    const QUrl source = QUrl::fromLocalFile(path);
    if (effect->source() != source)
        effect->setSource(source);
    effect->play();
}

void ScanAlarm::stopOnGuiThread()
{
    if (effect)
        effect->stop();
    playing = false;
}
