// The editor's player: a local audio file decoded and played through the
// audio server in a playback stream with a small buffer.
//
// Time is the audible position: the position of the data written to the
// stream less the stream's reported latency (interpolated between the
// server's timing updates), so a position taken while playing is what the
// listener hears. Setting the time flushes the stream and seeks the decoder.
// stop() is rate 0 and keeps the position. The did-end event comes at the
// natural end of the file only, never after stop() or a new time; events are
// delivered on the main thread through the poster, and not at all once the
// movie is gone. When the audio server goes, playing stops and the movie
// becomes playable again by itself once the server is back.
//
// Threads: every operation is for the main thread. A feeder thread decodes
// and writes the stream; the audio server's callbacks only signal it.
#pragma once

#include "MovieTime.h"

#include <functional>
#include <memory>
#include <string>

namespace earmark {

class Movie {
 public:
  // Runs a function on the main thread later, without waiting.
  using Poster = std::function<void(std::function<void()>)>;
  struct Events {
    std::function<void()> didEnd;
    // The playback stream failed (the server went away, the stream was
    // killed); playing has stopped, the position stays.
    std::function<void(const std::string& reason)> streamFailed;
    // After a failure, the server is back and the movie can play again.
    std::function<void()> playable;
  };

  // Null with the reason when the file cannot be decoded or no audio server
  // is there to play it.
  static std::unique_ptr<Movie> movieWithFile(const std::string& path, Poster poster, Events events,
                                              std::string* error);
  ~Movie();
  Movie(const Movie&) = delete;
  Movie& operator=(const Movie&) = delete;

  // What the file declares until decoding finds otherwise: the player ends
  // where its decoding ended, and setDuration() tells what a full decode
  // elsewhere found (a cut-short file declares more than it holds).
  MovieTime duration() const;
  void setDuration(MovieTime duration);
  MovieTime currentTime() const;
  void setCurrentTime(MovieTime time);
  // 1 while playing, 0 when stopped.
  float rate() const;
  void play();
  void stop();

  struct Impl;

 private:
  explicit Movie(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> m;
};

}  // namespace earmark
