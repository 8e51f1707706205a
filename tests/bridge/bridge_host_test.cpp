// The engine library seen from a host: opened with dlopen (never linked),
// its exports bound by name, calls sent by id with encoded arguments and the
// replies collected through the stored posting function.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/bridge/api_functions.h"
#include "engine/bridge/wire_codec.h"
#include "tests/bridge/native_host.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/scratch_dir.h"

namespace velmorin::test_support {
namespace {

using Bytes = std::vector<std::uint8_t>;

// These numbers go into dispatch as they stand, so each must equal the function's id in
// VELMORIN_API_TABLE. init_app takes no arguments: an empty message is its well-formed call, and
// many tests send it as a probe that the library still answers.
constexpr std::int32_t kInitApp = 11;
constexpr std::int32_t kSetDataDir = 64;
constexpr std::int32_t kSetStitchMarked = 65;
constexpr std::int32_t kProjectAddTags = 45;

// The library may log from its own threads while a test reads, so every access holds
// g_host_log_mutex.
std::vector<std::string> g_host_log;
std::mutex g_host_log_mutex;

// The function travels to the library as a void pointer, so the compiler cannot check this
// signature against the one the library calls. Level 2 with the text "x" is kept as "2 x".
void host_log(std::int32_t level, const char* line) {
  std::lock_guard lock(g_host_log_mutex);
  g_host_log.push_back(std::to_string(level) + " " + line);
}

// Opened on first use and never deleted. The posting function is stored before the host is handed
// out, so no caller can send a call whose reply has nowhere to go.
NativeHost& host() {
  static NativeHost* host = [] {
    auto* made = new NativeHost(VELMORIN_NATIVE_LIBRARY);
    made->exports().store_post_object(&ReplyBox::post);
    return made;
  }();
  return *host;
}

// Empty until HostEnvironment::SetUp fills it; TearDown takes the empty text to mean that there is
// no folder to remove.
std::string& data_dir() {
  static std::string dir;
  return dir;
}

// Opens the library once for the whole test program, with the engine's data
// directory in a fresh temporary folder so that no call touches the user's;
// the folder goes when the program ends.
class HostEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A death test's child process only dispatches an unknown id.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    // Static, so that the folder object outlives SetUp; the tests go on using its path through
    // data_dir().
    static test_support::ScratchDir folder;
    data_dir() = folder.text();
    ::setenv("HOME", folder.text().c_str(), 1);
    bridge::WireWriter path;
    bridge::encode<wire::Text>(path, data_dir());
    auto init = host().call(kInitApp, {});
    ASSERT_TRUE(init && *init == Bytes{0x00});
    // Runs before any test, since EveryIdAnswersExactlyOnce calls every function of the library
    // and must find the data directory already moved.
    auto set = host().call(kSetDataDir, Bytes(path.data(), path.data() + path.size()));
    ASSERT_TRUE(set && *set == Bytes{0x00});
  }
  // Does nothing in a death test's child, where SetUp returned early. The error_code overload
  // keeps a failed removal from throwing.
  void TearDown() override {
    if (data_dir().empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(data_dir(), ignored);
  }
};

// Registered while the program's statics are set up, before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so nothing here may.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

// Helpers for taking a reply apart. Byte 0 is the status: the tests expect 0 for a result, 1 for
// an error of the function and 3 for a panic. Errors and panics carry a text behind it.
class BridgeHost : public ::testing::Test {
 protected:
  // Gives -1, which is no status, for a missing or empty reply. A test that asserts on the status
  // first may therefore dereference the reply afterwards.
  static int status_of(const std::optional<Bytes>& reply) {
    if (!reply || reply->empty()) return -1;
    return (*reply)[0];
  }

  // Reads the text behind the status: 01 03 00 00 00 61 62 63 gives "abc". A reply under five
  // bytes has no complete count and gives an empty text.
  static std::string payload_text(const Bytes& reply) {
    if (reply.size() < 5) return {};
    // The count is little-endian. The top byte is widened to unsigned before the shift, because a
    // value of 128 or more shifted by 24 does not fit a signed int.
    std::uint32_t size = reply[1] | reply[2] << 8 | reply[3] << 16 | std::uint32_t(reply[4]) << 24;
    // A count larger than what arrived is cut to the bytes present, so a damaged reply still gives
    // a printable text instead of a read past its end.
    return std::string(reply.begin() + 5, reply.begin() + 5 + std::min<std::size_t>(size, reply.size() - 5));
  }

  // The message is a four-byte count and then the bytes: "a" becomes 01 00 00 00 61.
  static Bytes text_message(const std::string& text) {
    bridge::WireWriter writer;
    bridge::encode<wire::Text>(writer, text);
    return Bytes(writer.data(), writer.data() + writer.size());
  }
};

// A well-formed message for the id: every argument at its default (empty
// texts, zero numbers, absent optionals, empty lists).
template <bridge::ApiId Id>
Bytes default_message() {
  using Parts = bridge::SignatureParts<typename bridge::ApiFunction<Id>::Signature>;
  // The braces value-initialise the tuple, so numbers and bools start at zero instead of being
  // indeterminate.
  typename Parts::Values values{};
  bridge::WireWriter writer;
  // The lambda exists to deduce the argument types and their indexes as packs. The comma fold
  // encodes from left to right, which gives the signature's order. For set_stitch_marked that is
  // an empty text (4 bytes), two numbers (4 each) and a bool: 13 bytes. A function without
  // arguments gives an empty message.
  [&]<class... A, std::size_t... I>(std::type_identity<std::tuple<A...>>, std::index_sequence<I...>) {
    (bridge::encode<A>(writer, std::get<I>(values)), ...);
  }(std::type_identity<typename Parts::Args>{}, std::make_index_sequence<std::tuple_size_v<typename Parts::Args>>{});
  return Bytes(writer.data(), writer.data() + writer.size());
}

using MessageMaker = Bytes (*)();
// Indexed by id, with a null entry at 0 because ids start at 1. The position in the table is taken
// as the id, so the rows of VELMORIN_API_TABLE must stand in id order without gaps.
constexpr MessageMaker kDefaultMessages[bridge::kApiFunctionCount + 1] = {
    nullptr,
#define VELMORIN_TEST_MAKER(id, name, signature, channel) &default_message<bridge::ApiId::name>,
    VELMORIN_API_TABLE(VELMORIN_TEST_MAKER)
#undef VELMORIN_TEST_MAKER
};

// One hash comes from the opened library and the other from the header this test was compiled
// with, so a library built from a different definition fails here.
TEST_F(BridgeHost, ReportsTheContentHashOfItsApiDefinition) {
  EXPECT_EQ(host().exports().content_hash(), api_definition::kContentHash);
}

TEST_F(BridgeHost, RepliesCarryTheExportedFinaliser) {
  // Makes sure that at least one reply has been recorded, even when this test runs alone. The set
  // gathers finalisers over the whole program, so the comparison covers all replies accepted so
  // far.
  ASSERT_TRUE(host().call(kInitApp, {}));
  const std::set<VelmorinFinalizer> expected = {host().exports().free_reply_buffer};
  EXPECT_EQ(ReplyBox::instance().finalizers(), expected);
}

TEST_F(BridgeHost, InitAppWithEmptyMessageAnswersOkAlone) {
  auto reply = host().call(kInitApp, {});
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, Bytes{0x00});
}

TEST_F(BridgeHost, RejectsRequestWithStrayByte) {
  // init_app reads nothing, so the read position stays 0 while the message length is 1, and the
  // end check refuses the call.
  auto reply = host().call(kInitApp, {0x00});
  ASSERT_EQ(status_of(reply), 3);
  EXPECT_NE(payload_text(*reply).find("message length 1, read position 0"), std::string::npos)
      << payload_text(*reply);
}

// All calls are sent before the first wait, so the pool may run different functions side by side.
// Status 1 is accepted because default arguments, such as an empty path, may rightly be refused; a
// panic is not.
TEST_F(BridgeHost, EveryIdAnswersExactlyOnce) {
  std::vector<std::pair<int, std::int64_t>> ports;
  for (int id = 1; id <= bridge::kApiFunctionCount; ++id) {
    // set_data_dir keeps the temporary folder.
    Bytes message = id == kSetDataDir ? text_message(data_dir()) : kDefaultMessages[id]();
    ports.emplace_back(id, host().send(id, message));
  }
  for (auto [id, port] : ports) {
    auto reply = ReplyBox::instance().wait(port);
    ASSERT_TRUE(reply) << "no reply for id " << id;
    int status = (*reply)[0];
    EXPECT_TRUE(status == 0 || status == 1) << "id " << id << " answered " << status << ": "
                                            << payload_text(*reply);
  }
  // Every reply of this batch has arrived; a second one would have been
  // posted by now too.
  host().call(kInitApp, {});
  for (auto [id, port] : ports) EXPECT_EQ(ReplyBox::instance().count(port), 1u) << "id " << id;
  // Counts over the whole program, not just this batch.
  EXPECT_EQ(ReplyBox::instance().malformed(), 0);
}

TEST_F(BridgeHost, FunctionsWithoutErrorChannelAnswerOk) {
  // Stricter than the test of every id: an error reply with status 1 fails here too.
  for (int id : {11, 18, 20, 21, 22, 62, 63}) {
    auto reply = host().call(id, kDefaultMessages[id]());
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[0], 0) << "id " << id << ": " << payload_text(*reply);
  }
}

TEST_F(BridgeHost, BrandListsAnswerTheSameThirtyNames) {
  auto brands = host().call(18, {});
  auto thread_brands = host().call(20, {});
  ASSERT_EQ(status_of(brands), 0);
  // Compares the whole replies, status included; a missing second reply also differs from the
  // first.
  EXPECT_EQ(brands, thread_brands);
  // Byte 0 is the status, so the list's little-endian count stands in bytes 1 to 4 and the first
  // name's own count begins at byte 5.
  EXPECT_EQ(Bytes(brands->begin() + 1, brands->begin() + 5), (Bytes{30, 0, 0, 0}));
  // The first name is "DMC".
  EXPECT_EQ(Bytes(brands->begin() + 5, brands->begin() + 12), (Bytes{3, 0, 0, 0, 'D', 'M', 'C'}));
}

TEST_F(BridgeHost, ErrorOfAnApiFunctionIsTheErrorReply) {
  // set_data_dir refuses an empty path with a [bad_option] error.
  auto reply = host().call(kSetDataDir, text_message(""));
  ASSERT_EQ(status_of(reply), 1);
  EXPECT_NE(payload_text(*reply).find("[bad_option]"), std::string::npos) << payload_text(*reply);
}

TEST_F(BridgeHost, SetStitchMarkedExampleIsReadExactly) {
  // set_stitch_marked("a", 1, 2, true)
  Bytes message = {0x01, 0x00, 0x00, 0x00, 0x61, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01};
  auto reply = host().call(kSetStitchMarked, message);
  ASSERT_TRUE(reply);
  // Well formed: the job runs and answers (the file "a" does not exist).
  EXPECT_EQ((*reply)[0], 1) << payload_text(*reply);

  // Without its last byte the bool is read from the block beyond the
  // message, and the end check refuses the call.
  message.pop_back();
  // NativeHost::send starts with 8 bytes and doubles to 16 for these 13, so byte 13 exists in the
  // block. Reading the bool succeeds and moves the position to 14, one past the message length.
  reply = host().call(kSetStitchMarked, message);
  ASSERT_EQ(status_of(reply), 3);
  EXPECT_NE(payload_text(*reply).find("message length 13, read position 14"), std::string::npos)
      << payload_text(*reply);
}

TEST_F(BridgeHost, ParseChartReadsAPatternPdf) {
  test_support::ScratchDir folder;
  const std::string path = folder.text() + "/pattern.pdf";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the library opens it.
  std::ofstream(path, std::ios::binary) << test_support::small_pattern_pdf();
  using Parts = bridge::SignatureParts<bridge::ApiFunction<bridge::ApiId::parse_chart>::Signature>;
  bridge::WireWriter writer;
  bridge::encode<wire::Text>(writer, path);
  bridge::encode<wire::U32>(writer, 0);
  bridge::encode<wire::Text>(writer, "DMC");
  auto reply = host().call(static_cast<std::int32_t>(bridge::ApiId::parse_chart),
                           Bytes(writer.data(), writer.data() + writer.size()));
  ASSERT_EQ(status_of(reply), 0) << (reply ? payload_text(*reply) : std::string());
  // The reader starts behind the status byte, and both sizes leave that byte out, so it cannot
  // read past the reply.
  bridge::WireReader reader(reply->data() + 1, static_cast<std::int64_t>(reply->size() - 1),
                            static_cast<std::int64_t>(reply->size() - 1), false);
  const auto summary = bridge::decode<Parts::Result>(reader);
  EXPECT_EQ(summary.width, 20u);
  EXPECT_EQ(summary.height, 15u);
  // 20 by 15 cells, each with a full stitch, make 300.
  EXPECT_EQ(summary.full_stitches, 300u);
  EXPECT_EQ(summary.palette_size, 3u);
  EXPECT_EQ(summary.origin, "Auto-detected (PDF)");
}

TEST_F(BridgeHost, ByteResultsArriveWholeBehindTheirStatusAndCount) {
  test_support::ScratchDir folder;
  // An empty file, a single byte, and a size whose count needs three bytes.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3'000'000}}) {
    SCOPED_TRACE(size);
    const std::string path = folder.text() + "/bytes-" + std::to_string(size);
    Bytes content(size);
    // The values run 7, 38, 69 and repeat only after 256 bytes, so a lost or shifted piece shows
    // unless the shift is a multiple of 256.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 31 + 7);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(size));
    bridge::WireWriter writer;
    bridge::encode<wire::Text>(writer, path);
    auto reply = host().call(static_cast<std::int32_t>(bridge::ApiId::read_file_bytes),
                             Bytes(writer.data(), writer.data() + writer.size()));
    ASSERT_EQ(status_of(reply), 0) << (reply ? payload_text(*reply) : std::string());
    // The expected status and little-endian count: 3,000,000 is 0x2DC6C0, giving 00 C0 C6 2D 00.
    Bytes expected{0x00, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                   static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    expected.insert(expected.end(), content.begin(), content.end());
    EXPECT_TRUE(*reply == expected);
  }
}

// The fault is a piece of text sought in the panic reply; the name only labels a failure.
struct MalformedCase {
  const char* name;
  std::int32_t id;
  Bytes message;
  const char* fault;
};

TEST_F(BridgeHost, MalformedRequestGetsPanicAndNextCallIsServed) {
  // In "short" the text ends at byte 5 and the next number needs bytes 5 to 8, but the block has
  // only 8 bytes, so the read itself fails before the end check. FF FF FF FF is -1 as a signed
  // count, and FF FF FF 7F is 2147483647, far more than the block holds.
  const MalformedCase cases[] = {
      {"short", kSetStitchMarked, {0x01, 0x00, 0x00, 0x00, 0x61, 0x01}, "unexpected end of data"},
      {"negative count", kProjectAddTags, {0xFF, 0xFF, 0xFF, 0xFF}, "negative count"},
      {"huge list count", kProjectAddTags, {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}, "count 2147483647"},
      {"huge text count", kSetDataDir, {0xFF, 0xFF, 0xFF, 0x7F, 0x61}, "count 2147483647"},
      // A refused text does not hide a malformed message.
      {"malformed UTF-8 and a left-over byte", kSetDataDir, {0x02, 0x00, 0x00, 0x00, 0xC3, 0x28, 0x00},
       "read position 6"},
      {"left-over byte", kSetDataDir, {0x01, 0x00, 0x00, 0x00, 0x61, 0x00}, "read position 5"},
  };
  for (const auto& c : cases) {
    auto reply = host().call(c.id, c.message);
    ASSERT_EQ(status_of(reply), 3) << c.name;
    EXPECT_NE(payload_text(*reply).find(c.fault), std::string::npos) << c.name << ": " << payload_text(*reply);
    // Probes after every case, so a panic that stopped the library from serving is pinned to the
    // message that caused it.
    EXPECT_EQ(host().call(kInitApp, {}), Bytes{0x00}) << "after " << c.name;
  }
}

// A request whose arguments are these texts, in order.
template <class... Texts>
Bytes text_request(const Texts&... texts) {
  // A std::string keeps its NUL characters here, while a char pointer or literal would be cut at
  // the first one.
  bridge::WireWriter writer;
  (bridge::encode<wire::Text>(writer, std::string(texts)), ...);
  return Bytes(writer.data(), writer.data() + writer.size());
}

TEST_F(BridgeHost, TextsThatAreNotUtf8AreRefusedAsBadArguments) {
  struct Case {
    const char* name;
    std::int32_t id;
    Bytes message;
    std::string error;
  };
  // C3 opens a two-byte sequence that 28 cannot continue, and FF never occurs in UTF-8. The counts
  // are all correct, so these messages are well formed and get an error, not a panic.
  const Case cases[] = {
      {"set_data_dir", kSetDataDir, {0x02, 0x00, 0x00, 0x00, 0xC3, 0x28},
       "[bad_option] set_data_dir: a text argument is not valid UTF-8: "},
      {"a tag in a list", kProjectAddTags, {0x01, 0x00, 0x00, 0x00, 'a', 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xFF, 'b'},
       "[bad_option] project_add_tags: a text argument is not valid UTF-8: "},
  };
  for (const Case& c : cases) {
    auto reply = host().call(c.id, c.message);
    ASSERT_EQ(status_of(reply), 1) << c.name;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(payload_text(*reply).rfind(c.error, 0), 0u) << c.name << ": " << payload_text(*reply);
  }
}

TEST_F(BridgeHost, PathsHoldingANulCharacterAreRefusedBeforeAnyFileIsTouched) {
  test_support::ScratchDir folder;
  const std::string victim = folder.text() + "/victim.oxs";
  std::ofstream(victim, std::ios::binary) << "<chart/>";
  const std::string source = folder.text() + "/pattern.pdf";
  std::ofstream(source, std::ios::binary) << test_support::small_pattern_pdf();
  // Taken whole, the path ends in ".pdf"; an interface that stops at the NUL would open the victim
  // file itself.
  const std::string cut = victim + std::string(1, '\0') + ".pdf";
  // Every refused text starts with the victim's path, so the NUL stands at the same byte in each
  // case.
  const std::string holds_nul = ": a text argument holds the character U+0000 at byte " +
                                std::to_string(victim.size());
  struct Case {
    std::string name;
    bridge::ApiId id;
    Bytes message;
  };
  const Case cases[] = {
      {"read_file_bytes", bridge::ApiId::read_file_bytes, text_request(cut)},
      {"import_chart_auto", bridge::ApiId::import_chart_auto, text_request(source, cut, "DMC")},
      {"mark_stitch", bridge::ApiId::mark_stitch, [&] {
         // The path is followed by eight zero bytes for the remaining arguments, so that the
         // message is complete and only the NUL can be at fault.
         Bytes m = text_request(victim + std::string(1, '\0'));
         m.insert(m.end(), 8, 0);
         return m;
       }()},
  };
  for (const Case& c : cases) {
    const std::string& name = c.name;
    auto reply = host().call(static_cast<std::int32_t>(c.id), c.message);
    ASSERT_EQ(status_of(reply), 1) << name;
    EXPECT_EQ(payload_text(*reply).rfind("[bad_option] " + name + holds_nul, 0), 0u)
        << name << ": " << payload_text(*reply);
  }
  // The victim must keep its content, and no font file may have appeared beside it.
  std::ifstream in(victim, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "<chart/>");
  EXPECT_FALSE(std::filesystem::exists(victim + ".font.ttf"));
}

TEST_F(BridgeHost, TextPastTheMessageFailsAtTheEndCheckInsideTheBlock) {
  // The text announces 4 bytes but the message is 5 bytes long; the block
  // (capacity 16) still holds zeros beyond it.
  const NativeExports& x = host().exports();
  // Built by hand because NativeHost::send picks the capacity itself. Count and text take the
  // position to 8, inside the 16 bytes, so the reads succeed and only the comparison with length 5
  // fails. The zeros read into the text would also make it a refused argument, but the panic comes
  // first.
  std::uint8_t* buffer = x.vec_new(16);
  const std::uint8_t message[] = {0x04, 0x00, 0x00, 0x00, 0x61};
  std::memcpy(buffer, message, sizeof message);
  std::int64_t port = NativeHost::next_port();
  x.dispatch(kSetDataDir, port, buffer, 16, 5);
  auto reply = ReplyBox::instance().wait(port);
  ASSERT_EQ(status_of(reply), 3);
  EXPECT_NE(payload_text(*reply).find("message length 5, read position 8"), std::string::npos)
      << payload_text(*reply);
}

TEST_F(BridgeHost, PanicTextCarriesABacktraceOnceInitAppRan) {
  // HostEnvironment::SetUp has already run init_app with success; this call only provokes a panic,
  // through two stray bytes.
  auto reply = host().call(kInitApp, {0x01, 0x02});
  ASSERT_EQ(status_of(reply), 3);
  EXPECT_NE(payload_text(*reply).find("Backtrace ["), std::string::npos) << payload_text(*reply);
}

TEST_F(BridgeHost, RequestBuffersResizeExactly) {
  const NativeExports& x = host().exports();
  // A block of size zero is still a real pointer and is given back like any other.
  std::uint8_t* empty = x.vec_new(0);
  EXPECT_NE(empty, nullptr);
  x.vec_free(empty, 0);
  std::uint8_t* ten = x.vec_resize(x.vec_new(0), 0, 10);
  EXPECT_EQ(Bytes(ten, ten + 10), Bytes(10, 0));
  x.vec_free(ten, 10);

  std::uint8_t* block = x.vec_new(16);
  EXPECT_EQ(Bytes(block, block + 16), Bytes(16, 0));
  for (int i = 0; i < 16; ++i) block[i] = static_cast<std::uint8_t>(i + 1);
  // The resize may move the block, so its result replaces the pointer, and the next call must be
  // given the new size.
  block = x.vec_resize(block, 16, 4);
  EXPECT_EQ(Bytes(block, block + 4), (Bytes{1, 2, 3, 4}));
  // Growing again must give zeros in bytes 4 to 15, not the values 5 to 16 that stood there before
  // the shrink.
  block = x.vec_resize(block, 4, 16);
  Bytes expected = {1, 2, 3, 4};
  expected.resize(16, 0);
  EXPECT_EQ(Bytes(block, block + 16), expected);
  block = x.vec_resize(block, 16, 0);
  EXPECT_NE(block, nullptr);
  x.vec_free(block, 0);
}

TEST_F(BridgeHost, HostApiOtherThanVersionTwoIsRefused) {
  // The null entry ends the table, which carries no count.
  const VelmorinHostFunction functions[] = {{VELMORIN_HOST_LOG, reinterpret_cast<void*>(&host_log)},
                                            {nullptr, nullptr}};
  // The major versions on both sides of the accepted one.
  for (std::int32_t major : {1, 3}) {
    VelmorinHostApi api{major, 0, functions};
    EXPECT_EQ(host().exports().init_host_api(&api), -1) << major;
  }
  VelmorinHostApi api{2, 0, functions};
  EXPECT_EQ(host().exports().init_host_api(&api), 0);

  // The log function of the table now receives the warning of a refused reply.
  ReplyBox::instance().set_refuse(true);
  // Refusing is switched on before the send; otherwise the reply could be accepted before the
  // switch and no warning would follow.
  std::int64_t port = host().send(kInitApp, {});
  bool logged = false;
  // Polls for about a second at most. The lock is released before each sleep so that host_log can
  // add its line meanwhile.
  for (int i = 0; i < 500 && !logged; ++i) {
    {
      std::lock_guard lock(g_host_log_mutex);
      for (const auto& line : g_host_log) logged |= line.find("port " + std::to_string(port)) != std::string::npos;
    }
    if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ReplyBox::instance().set_refuse(false);
  EXPECT_TRUE(logged);
  EXPECT_EQ(ReplyBox::instance().count(port), 0u);
  // A table without functions is accepted as well. It is handed over last, since the table with
  // the log function is local to this test.
  VelmorinHostApi none{2, 0, nullptr};
  EXPECT_EQ(host().exports().init_host_api(&none), 0);
}

TEST_F(BridgeHost, CallbackOutputWithoutWaitingTaskIsFreed) {
  // The buffer is handed over and not freed here; the check is that the library still answers a
  // call afterwards.
  std::uint8_t* buffer = host().exports().vec_new(32);
  host().exports().deliver_callback_output(7, buffer, 32, 3);
  EXPECT_EQ(host().call(kInitApp, {}), Bytes{0x00});
}

TEST_F(BridgeHost, RepliesAreDroppedOnlyAfterTheLastShutdownCallback) {
  const NativeExports& x = host().exports();
  // Both callbacks must exist before the first one runs, or that one would already be the last. A
  // callback created elsewhere and never run would keep the replies coming and fail this test.
  VelmorinShutdownCallback first = x.create_shutdown_callback();
  VelmorinShutdownCallback second = x.create_shutdown_callback();
  ASSERT_NE(first, nullptr);
  first(nullptr);
  EXPECT_EQ(host().call(kInitApp, {}), Bytes{0x00});

  second(nullptr);
  std::uint64_t posted = ReplyBox::instance().posted();
  std::vector<std::int64_t> ports;
  // Even turns send a stray byte and odd turns a well-formed call, so panic replies and ordinary
  // ones must both be dropped.
  for (int i = 0; i < 8; ++i) ports.push_back(host().send(kInitApp, i % 2 ? Bytes{} : Bytes{0x01}));
  // A reply that never comes cannot be waited for, so the jobs get a fixed time to run before the
  // counts are compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReplyBox::instance().posted(), posted);
  for (auto port : ports) EXPECT_EQ(ReplyBox::instance().count(port), 0u);

  // A host that stores its posting function again is served again.
  x.store_post_object(&ReplyBox::post);
  EXPECT_EQ(host().call(kInitApp, {}), Bytes{0x00});
}

using BridgeHostDeathTest = BridgeHost;

TEST_F(BridgeHostDeathTest, UnknownIdEndsTheProcess) {
  // In this style the child runs the program afresh instead of continuing from a fork, which would
  // lack the parent's other threads. HostEnvironment::SetUp skips its work there, so the library
  // is first opened inside the death statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The id just below the first, a negative one, and the first past the end of the table.
  for (std::int32_t id : {0, -1, bridge::kApiFunctionCount + 1}) {
    EXPECT_DEATH(
        {
          std::uint8_t* buffer = host().exports().vec_new(0);
          host().exports().dispatch(id, 1, buffer, 0, 0);
        },
        "entered unreachable code")
        << id;
  }
}

}  // namespace
}  // namespace velmorin::test_support
