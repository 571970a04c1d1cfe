/*
 * Runs the attempts of one upgrade session and holds the state they share with the threads that
 * cancel it or answer its question. The driver calls loginAndUpgrade() once and, after a retryable
 * failure, retryLoginAndUpgrade(), which repeats it after a pause. One mutex guards the changing
 * state, except the ping counter, and one condition variable wakes the waits on a cancel or an
 * answer. Pings, event posts, attempts and the stop of a download run without that mutex, because
 * they may block or call back into the session.
 */
#include "loader/upgrade_session.h"

#include <exception>
#include <utility>

#include "Login.h"
#include "thrift/transport/transport_interrupter.h"
#include "foundation/clock.h"
#include "foundation/log.h"
#include "loader/loader_events.h"
#include "loader/loader_steps.h"
#include "thrift/net_file_client.h"

namespace {

constexpr int kRetryPauseMs = 500;
constexpr int kPingIntervalMs = 2000;
// With a ping every 2 s, the 1st, 31st and 61st are logged, about one a minute. The count runs on
// from one wait to the next.
constexpr int kPingsPerLogLine = 30;

}  // namespace

ClientSoftwareDownloader::ClientSoftwareDownloader(std::string server, int port)
    : m_server(std::move(server)), m_port(port) {}

ClientSoftwareDownloader::~ClientSoftwareDownloader() = default;

// Setting the flag and reading both handles under one lock leaves no gap: a handle stored earlier
// is stopped here, and one offered later is refused by its setter.
void ClientSoftwareDownloader::cancel() {
  std::shared_ptr<INetFileClient> download;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    // Runs with the lock held, so an interrupter must not call back into the session: the mutex is
    // not recursive.
    if (m_interrupter) m_interrupter->interrupt();
    // The session holds the client only weakly. This copy keeps it alive until stop() returns, and
    // is empty if its owner has already dropped it.
    download = m_downloadClient.lock();
    m_cond.notify_all();
  }
  // Stopping may wait for the download thread: never under the session's lock.
  if (download) download->stop();
}

bool ClientSoftwareDownloader::isCancelled() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_cancelled;
}

bool ClientSoftwareDownloader::waitCancelled(int ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate covers a cancel that comes just before the wait. With ms <= 0 the current flag
  // is returned without waiting.
  if (!m_cancelled && ms > 0) foundation::waitFor(lock, m_cond, ms, [this] { return m_cancelled; });
  return m_cancelled;
}

UserAction ClientSoftwareDownloader::waitUserAction(LOGIN::LoginClient& client) {
  return waitUserAction([&client] {
    std::string answer;
    client.ping(answer);
  });
}

UserAction ClientSoftwareDownloader::waitUserAction(const std::function<void()>& ping) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // An answer already stored wins even over a cancel that came before this check; after the
      // wait below, the cancel wins.
      if (m_userAction != UserAction::none) return m_userAction;
      const bool woken = foundation::waitFor(lock, m_cond, kPingIntervalMs, [this] {
        return m_cancelled || m_userAction != UserAction::none;
      });
      if (m_cancelled) return UserAction::cancelled;
      // Woken without a cancel means an answer came, so the next pass returns it. Only a full 2 s
      // without either goes on to the ping.
      if (woken) continue;
    }
    // Nobody answered for 2 s: keep the host's login alive, and notice when the host is gone.
    const bool logPing = m_pings++ % kPingsPerLogLine == 0;
    if (logPing) logWrite('I', "INSTALL", "wait_romupgrade ping ...");
    try {
      // Made without the lock, so a slow host does not hold up cancel() or the user's answer.
      // Whatever it throws becomes hostLost and does not leave this method.
      ping();
    } catch (const std::exception& e) {
      logWrite('W', "INSTALL", "wait_romupgrade ping failed: %s", e.what());
      return UserAction::hostLost;
    } catch (...) {
      return UserAction::hostLost;
    }
    if (logPing) logWrite('I', "INSTALL", "wait_romupgrade ping finish...");
  }
}

void ClientSoftwareDownloader::acceptUpgrade() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Nothing sets the answer back to none, so later waits in this session return it at once. A
  // second answer replaces the first.
  m_userAction = UserAction::accept;
  m_cond.notify_all();
}

void ClientSoftwareDownloader::rejectUpgrade() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_userAction = UserAction::reject;
  m_cond.notify_all();
}

void ClientSoftwareDownloader::postQuestionState() {
  const auto answered = [this] {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_userAction != UserAction::none;
  };
  // Posted outside the lock (a listener may answer at once); an answer that arrives while the
  // question is being posted is followed by the link's return, so the window never keeps asking.
  if (!answered()) {
    notifyLoaderEvent(LoaderEvent::rom_need_upgrade, WorkState::none);
    if (!answered()) return;
  }
  notifyLoaderEvent(LoaderEvent::connect, WorkState::sucess);
}

bool ClientSoftwareDownloader::setInterrupter(std::shared_ptr<ITransportInterrupter> interrupter) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // False means cancel() has already run and will not interrupt this transport, so the caller has
  // to give up by itself.
  if (m_cancelled) return false;
  m_interrupter = std::move(interrupter);
  return true;
}

bool ClientSoftwareDownloader::setDownloadClient(std::shared_ptr<INetFileClient> client) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_cancelled) return false;
  m_downloadClient = client;
  return true;
}

void ClientSoftwareDownloader::setPhase(UpgradePhase phase) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_phase = phase;
}

UpgradePhase ClientSoftwareDownloader::getPhase() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_phase;
}

void ClientSoftwareDownloader::setError(SessionError error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Compared before the store, so a retry that fails again with the same code adds no line.
  if (error != m_error && error != session_error::kDone) logWrite('I', "INSTALL", "err:%d", error);
  m_error = error;
}

void ClientSoftwareDownloader::setErrorQuiet(SessionError error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_error = error;
}

SessionError ClientSoftwareDownloader::getError() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_error;
}

void ClientSoftwareDownloader::setInstallDir(std::string dir) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_installDir = std::move(dir);
}

std::string ClientSoftwareDownloader::getInstallDir() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_installDir;
}

void ClientSoftwareDownloader::noteUnusableSource() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_unusableSource = true;
}

bool ClientSoftwareDownloader::hadUnusableSource() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_unusableSource;
}

bool ClientSoftwareDownloader::isRetrying() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_retrying;
}

void ClientSoftwareDownloader::setRetrying(bool retrying) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_retrying = retrying;
}

// Must be called without the session's lock: the attempt and the error handling below take it
// themselves.
bool ClientSoftwareDownloader::loginAndUpgrade() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared for each attempt, so a bad source in an earlier one does not decide the code
    // reported for this one.
    m_unusableSource = false;
  }
  bool ok = false;
  try {
    ok = loaderSteps().attempt(*this);
  } catch (const std::exception& e) {
    logWrite('E', "INSTALL", "upgrade attempt failed: %s", e.what());
    setError(session_error::kRpcFailed);
    return false;
  } catch (...) {
    logWrite('E', "INSTALL", "upgrade attempt failed");
    setError(session_error::kRpcFailed);
    return false;
  }
  if (ok) return true;
  // A failure must carry a failure code, or the window would wait for an outcome forever.
  const SessionError error = getError();
  // The attempt returned false but left kNew or kDone, neither of which names a failure. A noted
  // bad source gives kBadVersionFile, anything else kRpcFailed; a failure code the attempt did set
  // is kept.
  if (error == session_error::kNew || error == session_error::kDone) {
    setError(hadUnusableSource() ? session_error::kBadVersionFile : session_error::kRpcFailed);
  }
  return false;
}

bool ClientSoftwareDownloader::retryLoginAndUpgrade() {
  bool ok = false;
  return retryLoginAndUpgrade(ok);
}

bool ClientSoftwareDownloader::retryLoginAndUpgrade(bool& ok) {
  ok = false;
  for (;;) {
    // The pause comes first because the driver calls this right after a failed attempt. A cancel
    // cuts it short, and no further attempt starts.
    if (waitCancelled(kRetryPauseMs)) return false;
    ok = loginAndUpgrade();
    if (ok) return true;
    const SessionError error = getError();
    // A cancelled session's last failure is not news: the driver reports the cancellation.
    if (!isRetryableError(error) || isCancelled()) return false;
    // Only failures that lead to another attempt are posted here. If one attempt fails retryably
    // and the next fails for good, the first is posted here and the second is left in getError()
    // for the driver to post.
    postSessionError(error, inFirmwarePhase());
  }
}
