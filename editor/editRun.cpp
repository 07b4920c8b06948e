/*
 * Runs the engine on a worker thread and brings its reports back to the main thread. start()
 * launches edtMain, which registers the run through callback code 1 and then stays inside the
 * engine; the engine's callbacks reach onCode by way of s_current. Reports travel through post()
 * and the shared mailbox, whose pointers are read and cleared on the main thread. The posted end
 * returns the state to Idle and joins the worker, so a new run depends on that delivery.
 */
#include "editRun.h"

#include "ffmpeg.h"

#include <cstring>

namespace {

// The run the engine's callback serves (one run at a time, process-wide).
std::atomic<editRun*> s_current{nullptr};

// A line as handed over: at most `limit` bytes, not ending inside a UTF-8
// character, without the line end.
std::string copyLine(const char* text, size_t limit) {
  // Looking one byte past the limit is enough to tell that the text is too long, without scanning
  // the rest.
  size_t n = strnlen(text, limit + 1);
  if (n > limit) {
    // Steps back while the first dropped byte is a continuation byte. With limit 1023 and a
    // three-byte character starting at 1022, n becomes 1022 and the whole character is left out.
    n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::string line(text, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

editRun::editRun(Poster poster, editRunListener* listener)
    : m_poster(std::move(poster)), m_mailbox(std::make_shared<Mailbox>()) {
  m_mailbox->run = this;
  m_mailbox->listener = listener;
}

editRun::~editRun() {
  // Detaching first turns reports still queued into no-ops; they would otherwise reach a destroyed
  // run.
  detach();
  if (m_thread.joinable()) {
    m_cancelled = true;
    zq_encorder_stop();
    m_thread.join();
  }
}

bool editRun::workerAlive() const {
  std::lock_guard<std::mutex> hold(m_doneLock);
  return !m_done;
}

bool editRun::start(Settings settings) {
  if (m_state != State::Idle) return false;
  // Assigning to a std::thread that is still joinable terminates the program, so an earlier worker
  // is joined first.
  joinWorker();
  m_settings = std::move(settings);
  m_end = editRunEnd{};
  m_cancelled = false;
  {
    // Cleared before the thread exists; clearing it afterwards could overwrite the true set by a
    // worker that finished quickly.
    std::lock_guard<std::mutex> hold(m_doneLock);
    m_done = false;
  }
  try {
    m_thread = std::thread([this] { edtMain(); });
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> hold(m_doneLock);
    m_done = true;
    return false;
  }
  m_state = State::Running;
  return true;
}

void editRun::cancel() {
  if (m_state != State::Running) return;
  m_cancelled = true;
  zq_encorder_stop();
  m_state = State::Stopping;
}

bool editRun::stopAndJoin(std::chrono::milliseconds limit) {
  if (!m_thread.joinable()) return true;
  m_cancelled = true;
  zq_encorder_stop();
  std::unique_lock<std::mutex> hold(m_doneLock);
  // On a timeout the thread stays joinable, and the destructor would then wait for it without a
  // limit.
  if (!m_doneCond.wait_for(hold, limit, [this] { return m_done; })) return false;
  hold.unlock();
  m_thread.join();
  return true;
}

void editRun::detach() {
  m_mailbox->run = nullptr;
  m_mailbox->listener = nullptr;
}

void editRun::joinWorker() {
  if (m_thread.joinable()) m_thread.join();
}

void editRun::post(std::function<void(Mailbox&)> deliver) {
  if (!m_poster) return;
  // The posted function holds the mailbox, not this, so it can outlive the run and find a null
  // pointer there.
  std::shared_ptr<Mailbox> box = m_mailbox;
  m_poster([box, deliver = std::move(deliver)] {
    if (box->run) deliver(*box);
  });
}

void editRun::edtMain() {
  zqen_callback(1, reinterpret_cast<long>(this));
  const int result = zq_encodrder_start(&editRun::zqen_callback, m_settings.output.c_str());
  s_current = nullptr;
  editRunEnd end = m_end;
  end.result = result;
  end.cancelled = m_cancelled.load();
  post([end](Mailbox& box) {
    editRun* run = box.run;
    // Idle is set and the worker joined before the listener is told, so postRun may start the next
    // run. The join can wait briefly, as the worker may still be setting m_done.
    run->m_state = State::Idle;
    run->joinWorker();
    if (box.listener) box.listener->postRun(end);
  });
  std::lock_guard<std::mutex> hold(m_doneLock);
  m_done = true;
  m_doneCond.notify_all();
}

int editRun::zqen_callback(int code, long value) {
  if (code == 1) {
    s_current = reinterpret_cast<editRun*>(value);
    return 0;
  }
  editRun* run = s_current.load();
  return run ? run->onCode(code, value) : 0;
}

int editRun::onCode(int code, long value) {
  switch (code) {
    case ZQ_CB_SET_OPTIONS: {
      zq_encorder_init();
      zq_encorder_opt_I("zqcurworkdir", m_settings.workDir.c_str());
      zq_encorder_opt_I("f", "zqmulsrc");
      zq_encorder_opt_I("i", m_settings.description.c_str());
      for (const auto& [name, v] : m_settings.formatOptions)
        zq_encorder_opt_I(name.c_str(), v.c_str());
      if (!m_settings.bitrate.empty()) zq_encorder_opt_I("ab", m_settings.bitrate.c_str());
      // The engine clears its stop flag as a run begins: a cancel that came
      // before is raised again.
      if (m_cancelled) zq_encorder_stop();
      break;
    }
    case ZQ_CB_END:
      m_end.sawEnd = true;
      break;
    case ZQ_CB_ERROR_LINE: {
      const char* text = reinterpret_cast<const char*>(value);
      if (!text || !*text) break;
      // Copied now because the posted function runs after this callback may have returned.
      std::string line = copyLine(text, kMaxErrorText);
      ++m_end.errorLines;
      post([line](Mailbox& box) {
        if (box.listener) box.listener->RunError(line);
      });
      break;
    }
    case ZQ_CB_PROGRESS: {
      if (m_cancelled) zq_encorder_stop();
      // Keeps the low 32 bits of the value: 0x10000002A gives 42.
      const int percent = static_cast<int>(static_cast<unsigned long>(value) & 0xFFFFFFFFu);
      post([percent](Mailbox& box) {
        if (box.listener) box.listener->setProgress(percent);
      });
      break;
    }
    case ZQ_CB_LOG_LINE:
      if (const char* text = reinterpret_cast<const char*>(value); text && *text) {
        std::string line = copyLine(text, 2047);
        if (!line.empty()) m_end.lastLogLine = std::move(line);
      }
      break;
    default:
      break;
  }
  return 0;
}
