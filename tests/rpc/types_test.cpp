// The generated structs on their own: text form, reading hand-written bytes, enum types.
#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include "download_types.h"
#include "login_types.h"
#include "wire.h"

namespace {

using namespace rpc_test;

// Every enum holds any i32 the peer sends.
static_assert(std::is_same_v<std::underlying_type_t<LOGIN::ClientPlatform::type>, int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<LOGIN::ClientBootingSource::type>, int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<LOGIN::DownloadMethod::type>, int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<LOGIN::DownloadError::type>, int32_t>);
// Two enums share the name zrb20 with the value 1, as different types.
static_assert(!std::is_same_v<LOGIN::ClientPlatform::type, LOGIN::ClientBootingSource::type>);
// Both enumerators convert to int, so each compares with 1 even though the assertion above keeps
// the two types distinct.
static_assert(LOGIN::ClientPlatform::zrb20 == 1 && LOGIN::ClientBootingSource::zrb20 == 1);

// Works for any struct with a printTo that accepts a string stream. No protocol is involved, so
// the tests that use it check only the text form.
template <typename Struct>
std::string textOf(const Struct& value) {
  std::ostringstream out;
  value.printTo(out);
  return out.str();
}

// Decodes one struct from bare field bytes, with no message header. The bytes must end with the
// stop byte: without it, the read would look for another field header past the end and throw.
// Fields missing from the bytes keep what `value` already held, so callers pass a fresh struct.
template <typename Struct>
void readFrom(const std::string& bytes, Struct& value) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  buffer->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  apache::thrift::protocol::TBinaryProtocol protocol(buffer);
  value.read(&protocol);
  // Nothing may be left over: a field that is skipped must still have its payload consumed, or the
  // next header would be read from the wrong place.
  EXPECT_EQ(buffer->available_read(), 0u);
}

TEST(StructText, NamesFieldsInOrder) {
  Download::fileinfo info;
  info.size = 10;
  EXPECT_EQ(textOf(info), "fileinfo(size=10, crc32=0)");
  EXPECT_EQ(textOf(LOGIN::UpgradeIdInfo()), "UpgradeIdInfo(hwUpgradeId=0, swUpgradeId=0, ret=0)");
  LOGIN::software_version version;
  version.major_version = -1;
  version.sn = "S1";
  EXPECT_EQ(textOf(version),
            "software_version(major_version=-1, minor_version=0, build_number=0, mac=, "
            "hwVersion=, swVersion=, sn=S1)");
  LOGIN::LoginInfo login;
  login.silent = true;
  // The nested client_version prints in full inside its parent, and a true bool prints as 1.
  EXPECT_EQ(textOf(login),
            "LoginInfo(version=, username=, systemName=, protocolVersion=, capability=, "
            "coopshare_token=, client_version=software_version(major_version=0, "
            "minor_version=0, build_number=0, mac=, hwVersion=, swVersion=, sn=), OSVersion=, "
            "silent=1)");
}

// Enum fields print as their numbers, named or not.
TEST(StructText, EnumFieldsPrintAsNumbers) {
  LOGIN::DownloadServiceInfo service;
  EXPECT_EQ(textOf(service), "DownloadServiceInfo(error=0, port=0)");
  service.error = LOGIN::DownloadError::software_not_found;
  service.port = 9000;
  EXPECT_EQ(textOf(service), "DownloadServiceInfo(error=4, port=9000)");
  // The cast is well defined because the enum's underlying type is fixed as int32_t, so -77 is
  // kept and printed unchanged.
  service.error = static_cast<LOGIN::DownloadError::type>(-77);  // a value without a name
  EXPECT_EQ(textOf(service), "DownloadServiceInfo(error=-77, port=9000)");
  LOGIN::ClientBootInfo boot;
  boot.source = LOGIN::ClientBootingSource::zrb20;
  boot.error = static_cast<LOGIN::DownloadError::type>(40);
  EXPECT_EQ(textOf(boot),
            "ClientBootInfo(id=0, source=1, archiveSize=0, archiveCRC32=0, md5=, versionFile=, "
            "romVersion=, error=40, hardwareVersion=)");
}

TEST(StructRead, DataSliceWithDataOfAnotherWireType) {
  // The input is three fields of 7 bytes each (3 of header, 4 of value) and a stop byte, 22 in
  // all.
  Download::dataslice slice;
  // Field 4 arrives as an i32 instead of binary: skipped, flag unset.
  readFrom(field(kI32, 1) + i32(64) + field(kI32, 2) + i32(3) + field(kI32, 4) + i32(0x616263) +
               stop(),
           slice);
  EXPECT_EQ(slice.offset, 64);
  EXPECT_EQ(slice.size, 3);
  EXPECT_TRUE(slice.data.empty());
  EXPECT_FALSE(slice.__isset.data);
  EXPECT_TRUE(slice.__isset.size);
  // No crc32 field was sent, so its flag stays unset too.
  EXPECT_FALSE(slice.__isset.crc32);
}

TEST(StructRead, BinaryDataIsKeptByteForByte) {
  Download::dataslice slice;
  // The explicit length 4 is needed: built from the literal alone, the string would end at the
  // leading zero byte and be empty.
  const std::string bytes("\x00\xFF\x80\x0A", 4);
  readFrom(field(kString, 4) + lstr(bytes) + stop(), slice);
  EXPECT_EQ(slice.data, bytes);
  EXPECT_TRUE(slice.__isset.data);
}

}  // namespace
