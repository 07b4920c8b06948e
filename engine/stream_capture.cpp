// Per-stream capture: a record stream on the monitor of the sink the input
// plays to, its time stamps and gap fill, and the chunks handed to the recorder.
#include "capture_engine.h"

#include <algorithm>
#include <cstdio>

#include "AudioTypes.h"
#include "capture_timing.h"
#include "streamFormat.h"

namespace earmark::engine {
namespace {

// The longest gap after a move that silence fills.
constexpr uint64_t kMaxGapFillMicros = 5000000;

// A capture's fragment (the chunk length), and how often a polled capture's
// context is read while recording and while armed: what is only kept needs no
// low latency, and fewer reads cost fewer wake-ups.
constexpr uint64_t kFragmentMicros = 40000;
constexpr uint64_t kRecordPollMicros = 40000;
constexpr uint64_t kArmedPollMicros = 200000;

bool allZero(const uint8_t* data, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i)
    if (data[i]) return false;
  return true;
}

}  // namespace

// ---- Capture streams ------------------------------------------------------

void CaptureEngine::startCapture(Stream& s) {
  if (s.capture) return;
  // Captured where it is to stay: a capture on a sink it is leaving would
  // end with the move and lose audio.
  if (const std::string wanted = wantedSink(s.sinkInput);
      !wanted.empty() && sinkName(s.sink) != wanted)
    return;
  auto sink = sinks_.find(s.sink);
  if (sink == sinks_.end() || sink->second.monitorSource.empty())
    return;  // retried when the sink is known
  const pa_channel_map& map = sink->second.channelMap;
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, s.rate, map.channels ? map.channels : uint8_t(2)};
  if (!pa_sample_spec_valid(&spec)) return;
  // Each capture has a context of its own, kept until its stream goes; the
  // capture starts once that context is ready. One that starts armed is
  // polled at its fragment's pace (the server's blocks of a monitor are a few
  // milliseconds long), also once it records.
  const App* app = appByPath(s.pathID);
  const bool recording = app && app->recording;
  if (!s.captureContext) {
    if (app && armed(*app)) {
      s.polledContext = PolledContext::open(pulse_, "Earmark capture", kArmedPollMicros,
                                            &CaptureEngine::onCaptureContextState, &s);
      s.captureContext = s.polledContext ? s.polledContext->context() : nullptr;
      // Read once a tick's data is all in (its time stamps come from the read).
      if (s.polledContext)
        s.polledContext->setAfterIteration([this, stream = &s] {
          readCapture(*stream);
          deliver(*stream, false);
        });
    } else {
      s.captureContext =
          pulse_.openStreamContext("Earmark capture", &CaptureEngine::onCaptureContextState, &s);
    }
    return;
  }
  if (pa_context_get_state(s.captureContext) != PA_CONTEXT_READY) return;
  if (s.polledContext)
    s.polledContext->setInterval(recording ? kRecordPollMicros : kArmedPollMicros);
  uint32_t bytesPerFrame = uint32_t(pa_frame_size(&spec));
  if (!s.chunker || s.chunker->sampleRate() != spec.rate ||
      s.chunker->bytesPerFrame() != bytesPerFrame) {
    if (s.chunker) deliver(s, true);
    s.chunker = std::make_unique<StreamChunker>(spec.rate, bytesPerFrame);
  }
  s.captureChannels = spec.channels;
  // 40 ms fragments (the chunk length), adjusted latency: without them 2 s bursts.
  PulseRecordStream::Settings settings;
  settings.name = "Earmark capture";
  settings.spec = spec;
  settings.map = map.channels ? &map : nullptr;
  settings.fragmentBytes = uint32_t(pa_usec_to_bytes(kFragmentMicros, &spec));
  settings.flags = PA_STREAM_ADJUST_LATENCY;
  settings.monitorOf = s.sinkInput;
  s.captureSink = s.sink;
  auto capture = std::make_unique<PulseRecordStream>();
  if (capture->open(s.captureContext, settings, sink->second.monitorSource.c_str(),
                    &CaptureEngine::onStreamRead, &CaptureEngine::onStreamState, &s))
    s.capture = std::move(capture);
}

void CaptureEngine::pollForRecording(Stream& s) {
  if (s.polledContext) s.polledContext->setInterval(kRecordPollMicros);
}

void CaptureEngine::stopCapture(Stream& s, bool flush) {
  // A polled capture's last data may still wait in its socket.
  if (s.capture && s.polledContext) s.polledContext->pump();
  if (s.capture) {
    if (s.capture->state() == PA_STREAM_READY) readCapture(s);
    detachCapture(s);
  }
  if (flush && s.chunker) deliver(s, true);
  // The next capture of this stream is a new recording: new time base.
  s.clock = CaptureClock{};
  s.framesOut = 0;
}

void CaptureEngine::closeCaptureContext(Stream& s) {
  if (s.polledContext)
    PolledContext::release(s.polledContext);
  else
    PulseConnection::closeStreamContext(s.captureContext);
  s.captureContext = nullptr;
  s.captureContextReady = false;
}

void CaptureEngine::onCaptureContextState(pa_context* c, void* self) {
  auto* s = static_cast<Stream*>(self);
  CaptureEngine* e = s->owner;
  const pa_context_state_t state = pa_context_get_state(c);
  if (state == PA_CONTEXT_READY) {
    s->captureContextReady = true;
    App* app = e->appByPath(s->pathID);
    if (app && capturing(*app, *s) && !s->capture) e->startCapture(*s);
    return;
  }
  if (PA_CONTEXT_IS_GOOD(state)) return;
  // The server dropped this context, or went (the engine's own context tells
  // of that and ends the recordings). A capture that ran starts again on a
  // new context, on the time base it had; one whose context never connected
  // is not retried (that would only fail again at once).
  const bool hadRun = s->captureContextReady;
  if (!hadRun)
    std::fprintf(stderr, "earmark engine: a capture could not connect: %s\n",
                 pa_strerror(pa_context_errno(c)));
  e->detachCapture(*s);
  e->closeCaptureContext(*s);
  s->clock.reattached = s->clock.haveBase;
  if (!hadRun || e->serverLost_ || !e->pulse_.ready()) return;
  App* app = e->appByPath(s->pathID);
  if (app && capturing(*app, *s)) e->startCapture(*s);
}

void CaptureEngine::detachCapture(Stream& s) { s.capture.reset(); }

void CaptureEngine::onStreamState(void* self, pa_stream_state_t state) {
  auto* s = static_cast<Stream*>(self);
  if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
  // Killed by the server, as PulseAudio does when the input moves: if the
  // input still exists, capture again from the monitor of its new sink.
  CaptureEngine* e = s->owner;
  pa_context* c = s->captureContext;
  e->detachCapture(*s);
  s->clock.reattached = s->clock.haveBase;
  if (pa_operation* op =
          pa_context_get_sink_input_info(c, s->sinkInput, &CaptureEngine::onSinkInputInfo, e))
    pa_operation_unref(op);
}

void CaptureEngine::onStreamRead(void* self) {
  auto* s = static_cast<Stream*>(self);
  if (s->polledContext) return;  // read after its context's iteration
  s->owner->readCapture(*s);
  s->owner->deliver(*s, false);
}

void CaptureEngine::readCapture(Stream& s) {
  if (!s.capture || !s.chunker) return;
  const uint32_t bpf = s.chunker->bytesPerFrame();
  const size_t readable = s.capture->readableBytes();
  if (readable == 0) return;
  // After a move the capture starts again later: silence fills the gap so
  // the stream keeps its length and its time stamps stay true.
  const uint64_t silence =
      timeRead(s.clock, monotonicMicros(), readable / bpf, s.rate, kMaxGapFillMicros);
  if (silence) {
    s.chunker->appendSilence(silence);
    s.clock.framesIn += silence;
  }
  s.capture->read([&](const void* data, size_t bytes) {
    s.chunker->append(data, bytes);
    s.clock.framesIn += bytes / bpf;
  });
}

void CaptureEngine::deliver(Stream& s, bool flush) {
  if (!s.chunker) return;
  App* app = appByPath(s.pathID);
  const bool zeroFill = s.zeroFill.value_or(app ? app->zeroFill : false);
  const uint32_t channels = s.chunker->bytesPerFrame() / 4;
  const int32_t recordID = s.pid > 0 ? int32_t(s.pid) : int32_t(s.pathID);
  const uint32_t bytesPerFrame = s.chunker->bytesPerFrame();
  const bool recording = app && app->recording;
  s.chunker->drain(
      [&](const uint8_t* data, size_t frames) {
        const uint64_t stamp = chunkStampMicros(s.clock.baseMicros, s.framesOut, s.rate);
        s.framesOut += frames;
        if (!recording) {
          // Armed: kept, in case Record comes.
          if (app && armed(*app)) s.preRoll.push(stamp, data, frames, bytesPerFrame, s.rate);
          return;
        }
        const bool silent = allZero(data, frames * bytesPerFrame);
        if (s.awaitAudioUntil && (!silent || monotonicMicros() >= s.awaitAudioUntil))
          s.awaitAudioUntil = 0;
        if (silent && (!zeroFill || s.awaitAudioUntil)) return;
        // After what the recording includes from before Record.
        if (!s.preRoll.empty()) {
          s.preRoll.push(stamp, data, frames, bytesPerFrame, s.rate);
          return;
        }
        deliverChunk(s.pathID, recordID, s.id, stamp, s.rate, channels, data, frames);
      },
      flush);
  if (app && armed(*app))
    s.preRoll.trim(monotonicMicros() - uint64_t(app->preRollSeconds) * 1000000u);
  else if (recording && !s.preRoll.empty())
    releasePreRoll(s, zeroFill);
  if (app) app->lastChannels = channels;
}

int CaptureEngine::deliverChunk(uint32_t pathID, int32_t recordID, uint64_t streamID,
                                uint64_t stamp, uint32_t rate, uint32_t channels,
                                const uint8_t* data, size_t frames) {
  if (!params_.audioCallBack) return JX_AUDIO_CHUNK_REFUSED;
  AudioStreamBasicDescription format = floatStreamDescription(rate, channels);
  AudioBufferList list{};
  list.mNumberBuffers = 1;
  list.mBuffers[0].mNumberChannels = channels;
  list.mBuffers[0].mDataByteSize = uint32_t(frames * 4 * channels);
  list.mBuffers[0].mData = const_cast<uint8_t*>(data);
  return params_.audioCallBack(pathID, recordID, 0, streamID, 0, 1, stamp, &format, &list);
}

}  // namespace earmark::engine
