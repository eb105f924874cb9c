// The multi-feed alarm. The scan thread decides when it rings; the sound
// itself lives on the GUI thread (the thread that made this object), where
// Qt's sound effect has its event loop. Without an audio output nothing is
// played and nothing fails.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QSoundEffect;

class ScanAlarm : public QObject {
    Q_OBJECT
public:
    explicit ScanAlarm(QObject* parent = nullptr);
    ~ScanAlarm() override;

    // Any thread: plays `path` once on the GUI thread (a WAV file, links
    // followed; another kind of file, a missing one, or anything but a
    // regular file plays nothing).
    void ring(const QString& path);
    // Any thread: stops the sound.
    void stop();
    // Any thread: whether the sound is playing now.
    bool isPlaying() const { return playing; }
    // Whether the machine has an audio output (looked at once, at creation).
    bool canPlaySounds() const { return soundsAvailable; }
    // Rings asked for since creation, played or not.
    int ringCount() const { return rings; }

signals:
    void rung();

private slots:
    void playOnGuiThread(const QString& path);
    void stopOnGuiThread();

private:
    std::unique_ptr<QSoundEffect> effect;
    std::atomic<bool> playing{false};
    std::atomic<int> rings{0};
    bool soundsAvailable = false;
};
