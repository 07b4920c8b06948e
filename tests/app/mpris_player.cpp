// A test media player: plays tracks of a continuous sine through libpulse and
// publishes them on the session bus as org.mpris.MediaPlayer2.NAME, with the
// Metadata and PlaybackStatus properties and their PropertiesChanged signal.
//   earmark-mpris-player --name NAME [--freq HZ] [--art FILE] [--pause-before N --pause-for S]
//                        [--no-bus 1] --track "ARTIST|TITLE|ALBUM|SECONDS|AMPLITUDE"...
// A track's Metadata is announced as its first sample is written (the stream
// keeps 50 ms, so it is heard that long after); only the amplitude changes at
// a track, the sine's phase goes on. A pause before track N (from 1) reports
// Paused and writes silence for S seconds. The player ends after its tracks.
// With --no-bus it takes no bus name and tells its tracks only by its one
// stream's media.title and media.artist, updated on the server at each track.
#include <pulse/error.h>
#include <pulse/pulseaudio.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kChunkFrames = 441;  // 10 ms

// main fills this by position from the five fields of --track, so the members must stay in that
// order. The amplitude is linear, with 1.0 as full scale.
struct Track {
  QString artist, title, album;
  double seconds = 0, amplitude = 0;
};

// One playback stream on the asynchronous API (its properties can change
// while it plays); write blocks until the server takes the audio.
class Playback {
 public:
  // Also cleans up after an open() that failed half way, hence the null checks. The loop's thread
  // is stopped first, without the lock held; after that no callback can run and the rest is
  // released without locking. The loop goes last because the context uses its API.
  ~Playback() {
    if (!m_loop) return;
    pa_threaded_mainloop_stop(m_loop);
    if (m_stream) pa_stream_unref(m_stream);
    if (m_context) pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_loop);
  }

  // Connects the context, then the stream, sleeping until each is ready. The lock is held
  // throughout, and only the waits let go of it so that the loop's thread can work. A null titled
  // leaves the title and artist off the stream.
  bool open(const pa_sample_spec& spec, const pa_buffer_attr& attr, const Track* titled) {
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) return false;
    pa_threaded_mainloop_lock(m_loop);
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "earmark-mpris-player");
    // Set before connecting, so that no state change goes by without waking the wait below.
    pa_context_set_state_callback(m_context, &Playback::wake, m_loop);
    bool ok = pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    // The state is read again after every wake-up, since a signal says only that something
    // changed. A failed or ended connection is no longer good and leaves the loop instead of
    // waiting for ever.
    while (ok && pa_context_get_state(m_context) != PA_CONTEXT_READY) {
      ok = PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
      if (ok) pa_threaded_mainloop_wait(m_loop);
    }
    if (ok) {
      // Given at creation, the title is on the stream from the moment the server knows it. The
      // stream keeps its own copy, so the list is freed at once.
      pa_proplist* props = pa_proplist_new();
      if (titled) setTitle(props, *titled);
      m_stream = pa_stream_new_with_proplist(m_context, "music", &spec, nullptr, props);
      pa_proplist_free(props);
      ok = m_stream != nullptr;
    }
    if (ok) {
      pa_stream_set_state_callback(m_stream, &Playback::wakeStream, m_loop);
      pa_stream_set_write_callback(m_stream, &Playback::wakeWrite, m_loop);
      // The null device means the server's default sink. With PA_STREAM_ADJUST_LATENCY the target
      // length in attr covers the whole latency, the sink's part included.
      ok = pa_stream_connect_playback(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                      nullptr) >= 0;
    }
    while (ok && pa_stream_get_state(m_stream) != PA_STREAM_READY) {
      ok = PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream));
      if (ok) pa_threaded_mainloop_wait(m_loop);
    }
    if (!ok) std::fprintf(stderr, "mpris player: %s\n", pa_strerror(pa_context_errno(m_context)));
    pa_threaded_mainloop_unlock(m_loop);
    return ok;
  }

  // Call it from a thread other than the loop's, which has to be free to signal the wait. If the
  // stream stops being ready or a call fails, the rest of the data is dropped without a report.
  void write(const float* data, size_t bytes) {
    pa_threaded_mainloop_lock(m_loop);
    const auto* at = reinterpret_cast<const uint8_t*>(data);
    while (bytes > 0 && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
      const size_t room = pa_stream_writable_size(m_stream);
      if (room == size_t(-1)) break;
      // The buffer is full: wait for the write callback, then check the state again before asking
      // for room, as the stream may have failed meanwhile.
      if (room == 0) {
        pa_threaded_mainloop_wait(m_loop);
        continue;
      }
      const size_t n = std::min(room, bytes);
      // With no free callback the library copies the data, so the caller can refill its buffer as
      // soon as write returns.
      if (pa_stream_write(m_stream, at, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
      at += n;
      bytes -= n;
    }
    pa_threaded_mainloop_unlock(m_loop);
  }

  // The stream's media.title and media.artist become the track's.
  void retitle(const Track& track) {
    pa_threaded_mainloop_lock(m_loop);
    pa_proplist* props = pa_proplist_new();
    setTitle(props, track);
    // PA_UPDATE_REPLACE overwrites the two keys and keeps the stream's other properties. The
    // operation is not waited for, so the audio is not held up; dropping the reference does not
    // cancel it.
    if (pa_operation* op =
            pa_stream_proplist_update(m_stream, PA_UPDATE_REPLACE, props, nullptr, nullptr))
      pa_operation_unref(op);
    pa_proplist_free(props);
    pa_threaded_mainloop_unlock(m_loop);
  }

  // Blocks until the server has played what is buffered; otherwise the end of the last track would
  // be cut off. If the connection is lost the operation is cancelled and the loop ends.
  void drain() {
    pa_threaded_mainloop_lock(m_loop);
    pa_operation* op = pa_stream_drain(m_stream, &Playback::wakeDone, m_loop);
    while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
      pa_threaded_mainloop_wait(m_loop);
    if (op) pa_operation_unref(op);
    pa_threaded_mainloop_unlock(m_loop);
  }

 private:
  static void setTitle(pa_proplist* props, const Track& track) {
    pa_proplist_sets(props, PA_PROP_MEDIA_TITLE, track.title.toUtf8().constData());
    pa_proplist_sets(props, PA_PROP_MEDIA_ARTIST, track.artist.toUtf8().constData());
  }
  // The callbacks run on the loop's thread with its lock held and do nothing but wake the waiting
  // thread, which then looks at the state itself.
  static void wake(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  static void wakeStream(pa_stream*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  static void wakeWrite(pa_stream*, size_t, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  static void wakeDone(pa_stream*, int, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  pa_stream* m_stream = nullptr;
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

  // Runs on the main thread, where D-Bus reads of the properties are answered too, so the members
  // need no lock. Setting Playing here also ends a pause, and one signal carries both properties.
  void setTrack(const Track& t, int number, const QString& art) {
    QVariantMap m;
    // The types matter on the bus: the track id has to go out as an object path, not a string, and
    // the artist as a list of strings.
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
  // Qt exports the properties but does not announce their changes, so the signal is built by hand:
  // the interface, the new values, and an empty list of properties that are invalidated without a
  // value.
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

// Returns 2 for wrong arguments and 1 when the bus or the audio server cannot be used.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString name, art;
  double freq = 440, pauseFor = 0;
  int pauseBefore = 0;
  bool onBus = true;
  std::vector<Track> tracks;
  const QStringList args = app.arguments();
  // Arguments are read in pairs, which is why --no-bus takes a value. A last key without a value
  // is passed over, so a lone --track at the end adds no track.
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
    else if (key == "--no-bus")
      onBus = value.toInt() == 0;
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
  // The object is registered before the name, so a client that sees the name appear can already
  // read the properties.
  if (onBus && (!bus.registerObject(kPath, &player, QDBusConnection::ExportAllProperties) ||
                !bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.") + name))) {
    std::fprintf(stderr, "mpris player: the bus name is taken or there is no bus\n");
    return 1;
  }

  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
  // 44100 frames * 2 channels * 4 bytes * 50 / 1000 = 17640 bytes. The fields of -1 below leave
  // the choice to the server.
  const uint32_t target = kRate * 2 * 4 * 50 / 1000;  // 50 ms
  pa_buffer_attr attr{uint32_t(-1), target, uint32_t(-1), uint32_t(-1), uint32_t(-1)};
  Playback stream;
  if (!stream.open(spec, attr, onBus ? nullptr : &tracks.front())) return 1;
  // Writing blocks, so it has a thread of its own while the main one serves the bus. This thread
  // touches the player only through onMain.
  std::thread audio([&] {
    std::vector<float> chunk(kChunkFrames * 2);
    // Counts on across tracks and is not reset, which keeps the sine's phase continuous; the
    // silence of a pause does not advance it.
    uint64_t frame = 0;
    // Queued calls run on the player's thread in the order they were posted. Those posted before
    // app.exec() wait until it runs.
    auto onMain = [&](std::function<void()> call) {
      QMetaObject::invokeMethod(&player, std::move(call), Qt::QueuedConnection);
    };
    for (size_t t = 0; t < tracks.size(); ++t) {
      if (int(t) + 1 == pauseBefore && pauseFor > 0) {
        onMain([&] { player.setStatus(QStringLiteral("Paused")); });
        std::fill(chunk.begin(), chunk.end(), 0.0f);
        for (uint64_t f = 0; f < uint64_t(pauseFor * kRate); f += kChunkFrames)
          stream.write(chunk.data(), chunk.size() * 4);
      }
      // A copy, since the queued call below captures it by value and may run after this pass of
      // the loop has ended.
      const Track track = tracks[t];
      // Comes just before the track's first write. Without the bus the first track needs no
      // retitle, as open() has already given the stream its title.
      if (onBus)
        onMain([&player, track, t, art] { player.setTrack(track, int(t) + 1, art); });
      else if (t > 0)
        stream.retitle(track);
      // Whole chunks are written, so a length rounds up to the next 10 ms: 0.125 s is 5512 frames,
      // which takes 13 chunks or 5733 frames.
      const uint64_t frames = uint64_t(track.seconds * kRate);
      for (uint64_t f = 0; f < frames; f += kChunkFrames) {
        for (unsigned i = 0; i < kChunkFrames; ++i, ++frame)
          chunk[2 * i] = chunk[2 * i + 1] =
              float(track.amplitude * std::sin(2 * M_PI * freq * double(frame) / kRate));
        stream.write(chunk.data(), chunk.size() * 4);
      }
    }
    stream.drain();
    // Posted after the drain and behind every track change, so the program ends only once all of
    // them have been announced.
    onMain([] { QCoreApplication::quit(); });
  });
  const int code = app.exec();
  // The thread uses the stream, the player and the tracks by reference, so it must have ended
  // before they are destroyed.
  audio.join();
  return code;
}

#include "mpris_player.moc"
