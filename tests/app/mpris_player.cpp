// A test media player: plays tracks of a continuous sine through libpulse and
// publishes them on the session bus as org.mpris.MediaPlayer2.NAME, with the
// Metadata and PlaybackStatus properties and their PropertiesChanged signal.
//   earmark-mpris-player --name NAME [--freq HZ] [--art FILE] [--pause-before N --pause-for S]
//                        --track "ARTIST|TITLE|ALBUM|SECONDS|AMPLITUDE"...
// A track's Metadata is announced as its first sample is written (the stream
// keeps 50 ms, so it is heard that long after); only the amplitude changes at
// a track, the sine's phase goes on. A pause before track N (from 1) reports
// Paused and writes silence for S seconds. The player ends after its tracks.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kChunkFrames = 441;  // 10 ms

struct Track {
  QString artist, title, album;
  double seconds = 0, amplitude = 0;
};

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");

}  // namespace

// The player's bus object: the two properties the recorder reads.
class Player : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)

 public:
  QVariantMap metadata() const { return m_metadata; }
  QString playbackStatus() const { return m_status; }

  void setTrack(const Track& t, int number, const QString& art) {
    QVariantMap m;
    m[QStringLiteral("mpris:trackid")] =
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/earmark/track/%1").arg(number)));
    m[QStringLiteral("xesam:title")] = t.title;
    m[QStringLiteral("xesam:artist")] = QStringList{t.artist};
    m[QStringLiteral("xesam:album")] = t.album;
    m[QStringLiteral("xesam:trackNumber")] = number;
    if (!art.isEmpty()) m[QStringLiteral("mpris:artUrl")] = QUrl::fromLocalFile(art).toString();
    m_metadata = m;
    m_status = QStringLiteral("Playing");
    changed(
        {{QStringLiteral("Metadata"), m_metadata}, {QStringLiteral("PlaybackStatus"), m_status}});
  }
  void setStatus(const QString& status) {
    m_status = status;
    changed({{QStringLiteral("PlaybackStatus"), m_status}});
  }

 private:
  void changed(const QVariantMap& properties) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << properties << QStringList();
    QDBusConnection::sessionBus().send(signal);
  }

  QVariantMap m_metadata;
  QString m_status = QStringLiteral("Stopped");
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString name, art;
  double freq = 440, pauseFor = 0;
  int pauseBefore = 0;
  std::vector<Track> tracks;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    const QString& key = args[i];
    const QString& value = args[i + 1];
    if (key == "--name")
      name = value;
    else if (key == "--freq")
      freq = value.toDouble();
    else if (key == "--art")
      art = value;
    else if (key == "--pause-before")
      pauseBefore = value.toInt();
    else if (key == "--pause-for")
      pauseFor = value.toDouble();
    else if (key == "--track") {
      const QStringList f = value.split('|');
      if (f.size() != 5) return 2;
      tracks.push_back({f[0], f[1], f[2], f[3].toDouble(), f[4].toDouble()});
    } else {
      return 2;
    }
  }
  if (name.isEmpty() || tracks.empty()) return 2;

  Player player;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(kPath, &player, QDBusConnection::ExportAllProperties) ||
      !bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.") + name)) {
    std::fprintf(stderr, "mpris player: the bus name is taken or there is no bus\n");
    return 1;
  }

  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
  const uint32_t target = kRate * 2 * 4 * 50 / 1000;  // 50 ms
  pa_buffer_attr attr{uint32_t(-1), target, uint32_t(-1), uint32_t(-1), uint32_t(-1)};
  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, "earmark-mpris-player", PA_STREAM_PLAYBACK, nullptr,
                                    "music", &spec, nullptr, &attr, &error);
  if (!stream) {
    std::fprintf(stderr, "mpris player: %s\n", pa_strerror(error));
    return 1;
  }
  std::thread audio([&] {
    std::vector<float> chunk(kChunkFrames * 2);
    uint64_t frame = 0;
    auto onMain = [&](std::function<void()> call) {
      QMetaObject::invokeMethod(&player, std::move(call), Qt::QueuedConnection);
    };
    for (size_t t = 0; t < tracks.size(); ++t) {
      if (int(t) + 1 == pauseBefore && pauseFor > 0) {
        onMain([&] { player.setStatus(QStringLiteral("Paused")); });
        std::fill(chunk.begin(), chunk.end(), 0.0f);
        for (uint64_t f = 0; f < uint64_t(pauseFor * kRate); f += kChunkFrames)
          pa_simple_write(stream, chunk.data(), chunk.size() * 4, nullptr);
      }
      const Track track = tracks[t];
      onMain([&player, track, t, art] { player.setTrack(track, int(t) + 1, art); });
      const uint64_t frames = uint64_t(track.seconds * kRate);
      for (uint64_t f = 0; f < frames; f += kChunkFrames) {
        for (unsigned i = 0; i < kChunkFrames; ++i, ++frame)
          chunk[2 * i] = chunk[2 * i + 1] =
              float(track.amplitude * std::sin(2 * M_PI * freq * double(frame) / kRate));
        pa_simple_write(stream, chunk.data(), chunk.size() * 4, nullptr);
      }
    }
    pa_simple_drain(stream, nullptr);
    onMain([] { QCoreApplication::quit(); });
  });
  const int code = app.exec();
  audio.join();
  pa_simple_free(stream);
  return code;
}

#include "mpris_player.moc"
