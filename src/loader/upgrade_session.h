// The upgrade session: one series of attempts to bring the device's firmware and the sharing
// application up to date. It holds what an attempt needs (host address, port, install folder), what
// the user answered to the firmware question, how far the upgrade got (its phase, carried into the
// session of a retry) and the last result. cancel() is final: it wakes every wait of the session,
// interrupts the login transport and stops the running download, from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "loader/session_errors.h"

class INetFileClient;
class ITransportInterrupter;

enum class UpgradePhase : int {
  none = 0,
  firmware = 1,     // the firmware upgrade was accepted or is forced
  application = 2,  // the firmware step is done or skipped
};

// Answers of waitUserAction.
enum class UserAction : int { none = 0, reject = 1, accept = 2, cancelled = 3, hostLost = 4 };

namespace LOGIN {
class LoginClient;
}

class ClientSoftwareDownloader {
 public:
  ClientSoftwareDownloader(std::string server, int port);
  ~ClientSoftwareDownloader();
  ClientSoftwareDownloader(const ClientSoftwareDownloader&) = delete;
  ClientSoftwareDownloader& operator=(const ClientSoftwareDownloader&) = delete;

  const std::string& server() const { return m_server; }
  int port() const { return m_port; }

  // Cancellation, from any thread.
  void cancel();
  bool isCancelled();
  // Waits up to `ms` (not at all for ms <= 0) for a cancel; true when cancelled.
  bool waitCancelled(int ms);

  // The firmware question: blocks until the user answers (reject or accept), the session is
  // cancelled, or a ping to the host through `client` fails (hostLost); pings every 2 s while
  // waiting, so the host keeps the login alive. An answer given before the question is taken at
  // once.
  UserAction waitUserAction(LOGIN::LoginClient& client);
  // The same with the ping as a callable that throws when the host does not answer.
  UserAction waitUserAction(const std::function<void()>& ping);
  void acceptUpgrade();
  void rejectUpgrade();
  // After the host link was rebuilt during the question: posts (rom_need_upgrade, none) while the
  // user has not answered, else (connect, sucess); an answer given while the question is being
  // posted is followed by (connect, sucess). Posts without holding the session's lock.
  void postQuestionState();

  // What cancel() must interrupt. False, storing nothing, once the session is cancelled.
  bool setInterrupter(std::shared_ptr<ITransportInterrupter> interrupter);
  bool setDownloadClient(std::shared_ptr<INetFileClient> client);

  void setPhase(UpgradePhase phase);
  UpgradePhase getPhase();
  // Logs "err:%d" when the code changes to a failure.
  void setError(SessionError error);
  // Stores without the log line (login done, application step done).
  void setErrorQuiet(SessionError error);
  SessionError getError();
  void setInstallDir(std::string dir);
  std::string getInstallDir();

  // Set by an attempt whose chosen source gave no usable version file or package, so a failure
  // that leaves no code of its own is reported as such (see the driver).
  void noteUnusableSource();
  bool hadUnusableSource();

  // One attempt (login, firmware, application). True on success; on failure getError() holds the
  // reason, never 0 or 1.
  bool loginAndUpgrade();
  // The automatic retry: repeats the attempt every 500 ms while it fails with a retryable error,
  // posting each failure; false on another error or when cancelled.
  bool retryLoginAndUpgrade();
  // The same, with `ok` set to the result of the last attempt made (false when none was). The two
  // agree: `ok` is true exactly when the result is, since only a successful attempt ends the
  // retry with true; it tells apart nothing more than the result, and is kept for callers that
  // take it as an out-argument.
  bool retryLoginAndUpgrade(bool& ok);
  // The firmware phase of the session, as postSessionError wants it.
  bool inFirmwarePhase() { return getPhase() == UpgradePhase::firmware; }

  // True while the driver repeats failed attempts.
  bool isRetrying();
  void setRetrying(bool retrying);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  const std::string m_server;
  const int m_port;
  std::string m_installDir;
  bool m_cancelled = false;
  bool m_retrying = false;
  bool m_unusableSource = false;
  std::weak_ptr<INetFileClient> m_downloadClient;
  UserAction m_userAction = UserAction::none;
  UpgradePhase m_phase = UpgradePhase::none;
  SessionError m_error = session_error::kNew;
  std::shared_ptr<ITransportInterrupter> m_interrupter;
  int m_pings = 0;
};
