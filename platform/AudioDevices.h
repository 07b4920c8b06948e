// Audio input devices of the audio server: one entry per source. Device ID =
// source index, unique ID = source name, name = description, data sources =
// ports, current data source = active port. An output's monitor (what plays
// on it) is named after the output: its name is the sink's description and
// monitorOf the sink's name.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace earmark {

struct AudioDataSource {
  uint32_t id = 0;    // position among the device's ports
  std::string name;   // the port's name (its identifier on the server)
  std::string title;  // the port's description, shown to the user
};

struct AudioDeviceInfo {
  uint32_t deviceID = 0;
  std::string uid;
  std::string name;
  uint32_t inputChannels = 0;
  uint32_t sampleRate = 0;
  std::vector<AudioDataSource> dataSources;
  std::string currentDataSource;  // title of the active port; empty without ports
  // The device's input volume, 0..1 of the server's normal volume (its loudest
  // channel), as setInputVolume sets it; system-wide.
  float volume = 1.0f;
  // The output (sink name) whose sound this source is; empty for an input.
  std::string monitorOf;
  bool canSetDataSource() const { return dataSources.size() > 1; }
  bool isOutputMonitor() const { return !monitorOf.empty(); }
};

class AudioDevices {
 public:
  virtual ~AudioDevices() = default;

  // Joins the app process's shared connection to the audio server (never
  // starting one, see SharedPulseConnection.h). Null when none answers.
  static std::unique_ptr<AudioDevices> connect();
  // The same without waiting for the server's answer (start-up on the main
  // thread): until server() is Ready the list is empty, and the change
  // handler is called once when the server answers or none does (at once
  // when that was before the handler was set).
  static std::unique_ptr<AudioDevices> startConnect();

  enum class Server {
    Connecting,  // the handshake is under way
    Ready,
    NoServer,  // none answered the connect
    Lost,      // it answered, then went away
  };
  virtual Server server() = 0;
  // While the server is away (Lost, NoServer), tries to reach it now rather
  // than at the connection's next try, waiting a few seconds at most; the
  // state afterwards. Otherwise just server().
  virtual Server reachNow() = 0;

  // Every input device, in the server's order, outputs' monitors included.
  virtual std::vector<AudioDeviceInfo> allDevices() = 0;
  // The unique ID of the default input device; empty when there is none.
  virtual std::string defaultInputUID() = 0;
  // Makes the data source titled `title` the device's current one. With the
  // device's entry from allDevices() this is one round trip to the server;
  // by unique ID the list is read first.
  virtual bool setDataSource(const AudioDeviceInfo& device, const std::string& title) = 0;
  bool setDataSource(const std::string& uid, const std::string& title);

  // Sets the device's input volume, 0..1, on every channel (system-wide); one
  // round trip with the device's entry, two by unique ID.
  virtual bool setInputVolume(const AudioDeviceInfo& device, float volume) = 0;
  bool setInputVolume(const std::string& uid, float volume);

  // Called on the server's thread whenever a device appears, goes or changes
  // (data source and volume included), and when the server goes or comes
  // back; post to the main thread from it, do not block.
  virtual void setChangeHandler(std::function<void()> handler) = 0;
};

}  // namespace earmark
