// TLS set-up: versions, trust anchors, peer names and the error codes of failures, against a local
// TLS server that serves the throwaway test PKI.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <thrift/transport/TTransportException.h>

#include "thrift/transport/tls_socket.h"
#include "thrift/transport/trust_anchors.h"
#include "transport/tls_server.h"

namespace {

using apache::thrift::transport::TSSLException;
using apache::thrift::transport::TSSLSocket;
using apache::thrift::transport::TTransportException;
using transport_testing::pkiFile;
using transport_testing::TlsServer;
using transport_testing::TlsServerOptions;

// Shares one int with the failure codes, so a test compares either outcome against a single
// expected value.
constexpr int kAccepted = -1;

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One echo exchange (connecting first when `connect`); kAccepted when it worked, else the
// failure's code (-2: not a TLS failure).
int exchange(TSSLSocket& socket, bool connect = false) {
  try {
    if (connect) socket.open();
    const std::string ping = "ping";
    // The first write also runs the handshake, so a refused certificate shows up here and not in
    // open().
    socket.write(reinterpret_cast<const uint8_t*>(ping.data()), static_cast<uint32_t>(ping.size()));
    uint8_t echo[4] = {};
    // Waits for all four bytes, so success proves that data passed in both directions; the server
    // must have echo on.
    socket.readAll(echo, sizeof echo);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(echo), 4), ping);
    return kAccepted;
  } catch (const ZrbSSLException& e) {
    return e.errorCode();
  } catch (const TTransportException& e) {
    ADD_FAILURE() << "not a TLS failure: " << e.what();
    return -2;
  }
}

int exchangeOverTcp(ZrbSSLSocketFactory& factory, const std::string& host, int port) {
  auto socket = factory.createSocket(host, port);
  return exchange(*socket, true);
}

// A connected TCP descriptor to 127.0.0.1:port, for sockets made over an existing connection.
int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect is recorded as a test failure, but the descriptor is returned all the same,
  // since an ASSERT cannot be used in a function with a result.
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

struct TcpCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and made of letters,
  // digits or underscores.
  const char* name;
  TlsServerOptions server;
  const char* host;
  int expected;  // kAccepted or the failure code
};
// gtest finds this overload by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const TcpCase& c, std::ostream* out) { *out << c.name; }

// Changes the identity only: versions stay at TLS 1.2 to 1.3 and echo stays on, which exchange()
// relies on.
TlsServerOptions serving(const char* identity) {
  TlsServerOptions options;
  options.identity = identity;
  return options;
}

class TlsOverTcp : public ::testing::TestWithParam<TcpCase> {};

TEST_P(TlsOverTcp, AcceptsOrRefusesWithItsCode) {
  TlsServer server(GetParam().server);
  EXPECT_EQ(exchangeOverTcp(*getTlsSocketFactory(), GetParam().host, server.port()), GetParam().expected);
}

TlsServerOptions noSharedCipher() {
  // The server's key is EC; offering only RSA-signed suites leaves it nothing to agree on.
  TlsServerOptions options = serving("host");
  // The cipher list does not govern TLS 1.3 suites, so without this cap the two sides would agree
  // on 1.3 and the handshake would succeed.
  options.maxVersion = TLS1_2_VERSION;
  options.cipherList = "ECDHE-RSA-AES128-GCM-SHA256";
  return options;
}

// The first two rows need different anchors, so both must be loaded. The next four are refused by
// the client's own verification. In the last one the server refuses: it sends TLS alert 40,
// handshake_failure, and the client reports it as the alert base plus 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsOverTcp,
    ::testing::Values(TcpCase{"LeafUnderFirstAnchor", serving("host"), "127.0.0.1", kAccepted},
                      TcpCase{"LeafUnderSecondAnchor", serving("host2"), "127.0.0.1", kAccepted},
                      TcpCase{"RogueCa", serving("rogue"), "127.0.0.1", kTlsCodeVerifyFailed},
                      TcpCase{"Expired", serving("expired"), "127.0.0.1", kTlsCodeVerifyFailed},
                      TcpCase{"AddressNotInCertificate", serving("other"), "127.0.0.1", kTlsCodeVerifyFailed},
                      TcpCase{"NameNotInCertificate", serving("host"), "localhost", kTlsCodeVerifyFailed},
                      TcpCase{"NoSharedCipher", noSharedCipher(), "127.0.0.1", kTlsCodeAlertBase + 40}),
    [](const ::testing::TestParamInfo<TcpCase>& info) { return std::string(info.param.name); });

TEST(TlsVersions, NegotiatesTls13AndTls12) {
  TlsServer modern(serving("host"));
  EXPECT_EQ(exchangeOverTcp(*getTlsSocketFactory(), "127.0.0.1", modern.port()), kAccepted);
  // The server stores the version before it reads its first byte, so once the echo is back the
  // value is settled.
  EXPECT_EQ(modern.lastVersion(), TLS1_3_VERSION);

  TlsServerOptions capped = serving("host");
  capped.maxVersion = TLS1_2_VERSION;
  TlsServer older(capped);
  EXPECT_EQ(exchangeOverTcp(*getTlsSocketFactory(), "127.0.0.1", older.port()), kAccepted);
  EXPECT_EQ(older.lastVersion(), TLS1_2_VERSION);
}

TEST(TlsVersions, RefusesAPeerBelowTls12) {
  TlsServerOptions old = serving("host");
  old.minVersion = TLS1_VERSION;
  old.maxVersion = TLS1_1_VERSION;
  TlsServer server(old);
  auto socket = getTlsSocketFactory()->createSocket("127.0.0.1", server.port());
  // Only the TCP connection is made here, which succeeds; the version refusal comes with the
  // handshake in the first write. Hence open() stays outside EXPECT_THROW.
  socket->open();
  const uint8_t byte = 0;
  EXPECT_THROW(socket->write(&byte, 1), TSSLException);
  EXPECT_EQ(server.lastVersion(), 0);
}

// Over the device link there is no host name: the chain alone decides.
TEST(TlsOverLink, ChecksTheChainOnly) {
  // The same identity is refused over TCP in the AddressNotInCertificate row, so acceptance here
  // shows that the name is not looked at.
  TlsServer otherName(serving("other"));
  auto accepted = getLinkTlsSocketFactory()->createSocket(connectTo(otherName.port()));
  EXPECT_EQ(exchange(*accepted), kAccepted);

  // Leaving out the name check must not leave out the chain check: a certificate from the rogue CA
  // still fails.
  TlsServer rogue(serving("rogue"));
  auto refused = getLinkTlsSocketFactory()->createSocket(connectTo(rogue.port()));
  EXPECT_EQ(exchange(*refused), kTlsCodeVerifyFailed);
}

// A descriptor carries no host name to check: the TCP factory refuses it rather than make a socket
// that would skip the check (here it would accept a certificate for another name).
TEST(TlsOverTcpDescriptor, IsRefusedAndStaysTheCallers) {
  TlsServer otherName(serving("other"));
  const int fd = connectTo(otherName.port());
  // Both overloads that take a descriptor must refuse. They share one fd, so the second pass also
  // depends on the first having left it open.
  for (bool withListener : {false, true}) {
    SCOPED_TRACE(withListener);
    try {
      auto socket = withListener ? getTlsSocketFactory()->createSocket(fd, std::make_shared<THRIFT_SOCKET>(-1))
                                 : getTlsSocketFactory()->createSocket(fd);
      // Reached only if a socket was made; the exchange then reports whether it would even have
      // accepted the wrong name.
      ADD_FAILURE() << "made; exchange: " << exchange(*socket);
    } catch (const TSSLException& e) {
      // TSSLException derives from TTransportException, so it has to be caught first; otherwise a
      // TLS failure would reach the handler meant for bad arguments.
      ADD_FAILURE() << "refused as a TLS failure: " << e.what();
    } catch (const TTransportException& e) {
      EXPECT_EQ(e.getType(), TTransportException::BAD_ARGS) << e.what();
    }
    // F_GETFD fails on a closed descriptor, so this notices a factory that closes what it refused.
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the descriptor stays open";
  }
  ::close(fd);
}

TEST(TlsFactories, AreTwoSingletonsAllowingTls12To13) {
  auto tcp = getTlsSocketFactory();
  auto link = getLinkTlsSocketFactory();
  ASSERT_TRUE(tcp && link);
  // They must be separate objects because they differ in the name check: sharing one would either
  // drop it for TCP or impose it on the link.
  EXPECT_NE(tcp, link);
  EXPECT_EQ(tcp, getTlsSocketFactory());
  EXPECT_EQ(link, getLinkTlsSocketFactory());
  for (auto& factory : {tcp, link}) {
    EXPECT_EQ(SSL_CTX_get_min_proto_version(factory->sslContext()), TLS1_2_VERSION);
    EXPECT_EQ(SSL_CTX_get_max_proto_version(factory->sslContext()), TLS1_3_VERSION);
    // A client acts on SSL_VERIFY_PEER alone, the other two flags concern servers; the test still
    // pins the exact mask.
    EXPECT_EQ(SSL_CTX_get_verify_mode(factory->sslContext()),
              SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT | SSL_VERIFY_CLIENT_ONCE);
  }
}

TEST(TrustAnchors, AreTheTestPkiRootsInTheDefaultBuild) {
  // The whole text is compared, so a changed order of certificates or a different line ending
  // fails as well.
  EXPECT_EQ(std::string(kTrustAnchorsPem), readText(pkiFile("anchors.pem")));
}

// gtest builds a new fixture for each test, so every test starts with a factory of its own.
// Certificates loaded in one test reach neither the next test nor the shared factories.
class LoadTrusted : public ::testing::Test {
 protected:
  LoadTrusted() {
    factory.authenticate(true);
    factory.access(std::make_shared<MyAccessManager>());
  }
  ZrbSSLSocketFactory factory{true};
};

// The two refusals differ in type: null is a caller's mistake and gives a plain transport
// exception with BAD_ARGS, while text without a certificate gives a TSSLException.
TEST_F(LoadTrusted, RefusesNullAndTextWithoutCertificates) {
  try {
    factory.loadTrustedCertificatesContent(nullptr);
    ADD_FAILURE() << "null accepted";
  } catch (const TSSLException&) {
    ADD_FAILURE() << "null refused as a TLS failure";
  } catch (const TTransportException& e) {
    EXPECT_EQ(e.getType(), TTransportException::BAD_ARGS);
    EXPECT_STREQ(e.what(), "loadTrustedCertificatesContent: <ca> is NULL");
  }
  try {
    factory.loadTrustedCertificatesContent("no certificate here\n");
    ADD_FAILURE() << "text without certificates accepted";
  } catch (const TSSLException& e) {
    // rfind with position 0 can match only at the start, so this is a prefix test; whatever
    // follows the prefix is left open.
    EXPECT_EQ(std::string(e.what()).rfind("loadTrustedCertificatesContent: read PEM_X509_INFO_read_bio failed", 0), 0u)
        << e.what();
  }
}

// The two servers chain to different roots, so both exchanges succeed only if loading went on past
// the first certificate in the text.
TEST_F(LoadTrusted, TrustsEveryCertificateOfTheText) {
  factory.loadTrustedCertificatesContent(readText(pkiFile("anchors.pem")).c_str());
  TlsServer first(serving("host"));
  TlsServer second(serving("host2"));
  EXPECT_EQ(exchangeOverTcp(factory, "127.0.0.1", first.port()), kAccepted);
  EXPECT_EQ(exchangeOverTcp(factory, "127.0.0.1", second.port()), kAccepted);
}

// With root2 alone the first server is refused, so the built-in anchors do not slip into a factory
// that never loaded them.
TEST_F(LoadTrusted, TrustsOnlyWhatWasLoaded) {
  factory.loadTrustedCertificatesContent(readText(pkiFile("root2.pem")).c_str());
  TlsServer first(serving("host"));
  TlsServer second(serving("host2"));
  EXPECT_EQ(exchangeOverTcp(factory, "127.0.0.1", first.port()), kTlsCodeVerifyFailed);
  EXPECT_EQ(exchangeOverTcp(factory, "127.0.0.1", second.port()), kAccepted);
}

}  // namespace
