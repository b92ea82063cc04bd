#include <map>
#include <set>

#include <quodra/Platform/Files/SealedMemory.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/UUID.h>
#include <tests/Support/RoundTrip.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

struct Shape : Codable {
  QD_CODABLE;
  explicit Shape(std::optional<std::string> name) : name(std::move(name)) {}
  explicit Shape(Decoder& decoder) : name(decoder.decode<std::string>("name")) {}
  void encodeWithCoder(Encoder& encoder) const override { encoder.encode("name", name); }
  std::optional<std::string> name;
};

// Writes its keys in another order than it reads them.
struct Circle : Shape {
  QD_CODABLE;
  explicit Circle(std::optional<int> radius) : Shape("circle"), radius(radius) {}
  explicit Circle(Decoder& decoder) : Shape(decoder), radius(decoder.require<int>("radius")) { ++decoded; }
  void encodeWithCoder(Encoder& encoder) const override {
    encoder.encode("radius", radius);
    encoder.encode("unread", std::vector{1, 2});
    Shape::encodeWithCoder(encoder);
  }
  std::optional<int> radius;
  static inline int decoded = 0;
};

struct Square : Shape {
  QD_CODABLE;
  using Shape::Shape;
};

// Writes "a" twice, and reads keys in an order of its own.
struct Fields {
  Fields() = default;
  explicit Fields(Decoder& decoder) {
    for (const char* key : {"a", "b", "missing", "a", "a", "c", "a", "b"})
      read.push_back(decoder.decodeOrDefault<int>(key));
  }
  void encodeWithCoder(Encoder& encoder) const {
    encoder.encode("a", 1);
    encoder.encode("b", 2);
    encoder.encode("a", 3);
    encoder.encode("c", 4);
  }
  std::vector<int> read;
};

// The same with a field between the first two of "a", and as many others as `padding` says behind them.
struct ManyFields {
  explicit ManyFields(int padding) : padding(padding) {}
  explicit ManyFields(Decoder& decoder) {
    for (const char* key : {"a", "b", "missing", "a", "a", "c", "a", "b", "p29"})
      read.push_back(decoder.decodeOrDefault<int>(key));
  }
  void encodeWithCoder(Encoder& encoder) const {
    for (const auto& [key, value] : {std::pair{"a", 1}, {"b", 2}, {"x", 5}, {"a", 3}, {"c", 4}})
      encoder.encode(key, value);
    for (int i = 0; i < padding; ++i) encoder.encode("p" + std::to_string(i), i + 10);
  }
  int padding = 0;
  std::vector<int> read;
};

// Keys that differ only in their middle, written in one order and read in another. The same ends and length put many
// of them in one bucket of the index.
struct LookAlikes {
  static std::string key(int i) { return "lookalike-" + std::to_string(1000 + i) + "-key"; }
  LookAlikes() = default;
  explicit LookAlikes(Decoder& decoder) {
    for (const int i : kAsked) read.push_back(decoder.decodeOrDefault<int>(key(i)));
  }
  void encodeWithCoder(Encoder& encoder) const {
    for (int i = 0; i < kWritten; ++i) encoder.encode(key(i), i + 1);
    encoder.encode(key(3), 100);
  }
  static constexpr int kWritten = 40;
  // In and out of order, the key written twice from behind each of its fields, and keys that were never written.
  static constexpr int kAsked[] = {0, 39, 3, 3, 41, 20, 19, -1, 3, 40};
  std::vector<int> read;
};

// Writes nil for what it lacks, and reads the keys that `asked` lists.
struct Sparse {
  Sparse() = default;
  explicit Sparse(Decoder& decoder) {
    for (const std::string& key : asked) read.push_back(decoder.decode<int>(key));
    present = {decoder.contains("b"), decoder.contains("c")};
  }
  void encodeWithCoder(Encoder& encoder) const {
    encoder.encode("a", std::optional(1));
    encoder.encode("b", std::optional<int>());
    encoder.encode("c", 3);
    encoder.encodeIfAny("d", static_cast<const int*>(nullptr));
    encoder.encode("e", Value(5));
    encoder.encode("f", Value());
  }
  static inline std::vector<std::string> asked;
  std::vector<std::optional<int>> read;
  std::pair<bool, bool> present;
};

// Writes another archive while its own is being written, as a value that carries a coded message does.
struct Envelope {
  Envelope() = default;
  explicit Envelope(Decoder& decoder)
      : letter(decoder.decodeOrDefault<Bytes>("letter")), stamp(decoder.decodeOrDefault<int>("stamp")) {}
  void encodeWithCoder(Encoder& encoder) const {
    encoder.encode("before", std::string(100, 'b'));
    encoder.encode("letter", must(encodeArchive(contents())).bytes);
    encoder.encode("stamp", 7);
  }
  static std::vector<std::string> contents() { return {std::string(letterLength, 'l'), "end"}; }
  static inline size_t letterLength = 0;
  Bytes letter;
  int stamp = 0;
};

// Fields that already hold something before they are decoded into, as those of a struct with defaults do.
struct Refilled {
  Refilled() = default;
  explicit Refilled(Decoder& decoder) {
    decoder.decodeInto("text", text);
    decoder.decodeInto("names", names);
    decoder.decodeInto("counts", counts);
  }
  void encodeWithCoder(Encoder& encoder) const {
    for (const auto& [key, value] : written) encoder.encode(key, value);
  }
  static inline std::vector<std::pair<std::string, Value>> written;
  std::optional<std::string> text = "stale";
  std::vector<std::string> names{"stale"};
  std::map<std::string, int> counts{{"stale", 1}};
};

// Writes its data in one order and reads them in another.
struct DataOutOfOrder {
  DataOutOfOrder() = default;
  explicit DataOutOfOrder(Decoder& decoder)
      : b(decoder.decodeOrDefault<Data>("b")),
        c(decoder.decodeOrDefault<Data>("c")),
        a(decoder.decodeOrDefault<Data>("a")) {}
  void encodeWithCoder(Encoder& encoder) const {
    encoder.encode("a", Data::copy(asBytes(std::string(400, 'a'))));
    encoder.encode("b", Data::copy(asBytes("second")));
    encoder.encode("c", Data::copy(asBytes("third")));
  }
  Data b, c, a;
};

QD_DEFINE_CODABLE(Shape, Codable);
QD_DEFINE_CODABLE(Circle, Shape);
QD_DEFINE_CODABLE(Square, Shape);

Value everyKind() {
  return Dictionary{{"numbers", Array{true, INT64_MIN, UINT64_MAX, 0.25}},
                    {"others", Value::set({"é", Bytes{0, 1}, Date{5}, Value::null(), URL::file("/a b"), UUID{{7}}})}};
}

TEST(Coder, ValuesAndCollectionsSurvive) {
  using Mixed =
      std::tuple<Value, std::map<std::string, std::set<int>>, std::optional<std::string>, std::pair<Errno, bool>>;
  const Mixed mixed{everyKind(), {{"a", {1, -2}}, {"", {}}}, std::nullopt, {Errno::Busy, true}};
  EXPECT_TRUE(must(roundTrip(mixed)) == mixed);
  const std::vector<Data> data{Data(), Data::copy(asBytes("ab"))};
  EXPECT_TRUE(must(roundTrip(data)) == data);
  // Pieces longer than all that was written before them, and lengths on both sides of a varint's first byte.
  const std::vector<std::string> pieces{std::string(127, 'a'), std::string(128, 'b'), std::string(5000, 'c')};
  EXPECT_TRUE(must(roundTrip(pieces)) == pieces);

  // A URL that an archive repeats is parsed once, and another of the same length is not taken for it.
  const std::vector<URL> urls{URL::file("/a/1"), URL::file("/a/1"), URL::file("/a/2"), *URL::parse("https://h/a?b"),
                              URL::file("/a/1")};
  EXPECT_TRUE(must(roundTrip(urls)) == urls);

  const Error error =
      must(roundTrip(makeError(Errno::IO).withDescription("why").withUnderlying(makeError(Errno::Busy))));
  EXPECT_TRUE(error.is(Errno::IO) && error.underlying()->is(Errno::Busy));
  EXPECT_EQ(error.localizedDescription(), "why");

  EXPECT_EQ(asText(must(roundTrip(must(SealedMemory::create(asBytes("shared"))))).bytes()), "shared");
}

// Data decoded near each other share a copy of those bytes: each keeps its own place in it, whether the one before it
// lay close by, far behind, or at the archive's end.
TEST(Coder, DataKeepTheirOwnBytes) {
  const auto piece = [](size_t size, char fill) { return Data::copy(asBytes(std::string(size, fill))); };
  using Pieces = std::tuple<Data, Data, std::string, Data, Data, Data, Data>;
  const Pieces pieces{piece(3, 'a'),    piece(0, 'b'), std::string(300, 's'), piece(20, 'c'),
                      piece(1000, 'd'), piece(5, 'e'), piece(1, 'f')};
  EXPECT_TRUE(must(roundTrip(pieces)) == pieces);
  // A record read out of order reads its data behind the one read last, and then one before it.
  const DataOutOfOrder read = must(roundTrip(DataOutOfOrder()));
  EXPECT_EQ(asText(read.b), "second");
  EXPECT_EQ(asText(read.c), "third");
  EXPECT_EQ(asText(read.a), std::string(400, 'a'));
}

// A field that held a value before it was decoded into holds only what was written, or its default when nothing was.
TEST(Coder, AFieldDecodedIntoHoldsOnlyWhatWasWritten) {
  using Written = std::vector<std::pair<std::string, Value>>;
  struct Case {
    Written written;
    std::optional<std::string> text;
    std::vector<std::string> names;
    std::map<std::string, int> counts;
  };
  const Case cases[] = {
      {{{"text", "new"}, {"names", Array{"a", "b"}}, {"counts", Array{"x", 2, "y", 3}}},
       "new",
       {"a", "b"},
       {{"x", 2}, {"y", 3}}},
      {{{"text", Value()}, {"names", Array{}}, {"counts", Value()}}, std::nullopt, {}, {}},
      {{}, std::nullopt, {}, {}},
      {{{"counts", Array{"z", 1}}, {"names", Array{"n"}}, {"text", "late"}}, "late", {"n"}, {{"z", 1}}},
  };
  for (const Case& expected : cases) {
    Refilled::written = expected.written;
    const Refilled read = must(roundTrip(Refilled()));
    EXPECT_EQ(read.text, expected.text) << expected.written.size();
    EXPECT_EQ(read.names, expected.names) << expected.written.size();
    EXPECT_EQ(read.counts, expected.counts) << expected.written.size();
  }
  for (const auto& [key, wrong] : Written{{"text", 1}, {"names", Array{"a", 2}}, {"counts", Array{"x"}}}) {
    Refilled::written = {{key, wrong}};
    EXPECT_FAILS(roundTrip(Refilled()), PlatformError::CoderCorrupt) << key;
  }
}

TEST(Coder, TheTypeAskedForIsTheAllowList) {
  const auto circle = std::make_shared<Circle>(3);
  EXPECT_FAILS(roundTripAs<std::shared_ptr<Shape>>(circle), PlatformError::CoderCorrupt) << "not registered yet";
  registerCodableClasses({&Circle::kClass, &Square::kClass});
  EXPECT_FAILS(roundTripAs<std::shared_ptr<Square>>(circle), PlatformError::CoderCorrupt);
  EXPECT_EQ(Circle::decoded, 0);

  const auto shape = must(roundTripAs<std::shared_ptr<const Shape>>(circle));
  EXPECT_EQ(shape->name, "circle");
  EXPECT_EQ(dynamic_cast<const Circle&>(*shape).radius, 3);

  EXPECT_FAILS(roundTrip(std::make_shared<Circle>(std::nullopt)), PlatformError::CoderValueNotFound);
  EXPECT_FAILS(roundTrip(std::vector<std::shared_ptr<Shape>>{nullptr}), PlatformError::CoderCorrupt);
  EXPECT_FAILS(roundTripAs<std::vector<std::string>>(Value(Array{"a", 1})), PlatformError::CoderCorrupt);
  EXPECT_FAILS(roundTripAs<uint8_t>(256), PlatformError::CoderCorrupt);
  EXPECT_FAILS(roundTripAs<std::tuple<int>>(std::tuple(1, 2)), PlatformError::CoderCorrupt);
}

// A key is looked for from behind the field found last, then from the start.
TEST(Coder, KeysAreFoundFromTheFieldFoundLast) {
  EXPECT_EQ(must(roundTrip(Fields())).read, (std::vector{1, 2, 0, 3, 1, 4, 1, 2}));
  // A long record is looked through by the hashes of its keys once it has been read to the end.
  EXPECT_EQ(must(roundTripAs<ManyFields>(ManyFields(0))).read, (std::vector{1, 2, 0, 3, 1, 4, 1, 2, 0}));
  EXPECT_EQ(must(roundTripAs<ManyFields>(ManyFields(30))).read, (std::vector{1, 2, 0, 3, 1, 4, 1, 2, 39}));
}

TEST(Coder, ANilFieldReadsAsMissingInAnyOrder) {
  using Read = std::vector<std::optional<int>>;
  constexpr auto none = std::nullopt;
  const std::pair<std::vector<std::string>, Read> cases[] = {
      {{"a", "b", "c", "d", "e", "f"}, {1, none, 3, none, 5, none}},
      {{"e", "b", "a", "f", "d", "c"}, {5, none, 1, none, none, 3}},
      {{"a", "c", "b", "a", "missing", "e"}, {1, 3, none, 1, none, 5}},
      {{}, {}},
  };
  for (const auto& [asked, read] : cases) {
    Sparse::asked = asked;
    const Sparse sparse = must(roundTrip(Sparse()));
    EXPECT_EQ(sparse.read, read) << asked.size();
    EXPECT_EQ(sparse.present, std::pair(false, true));
  }
}

TEST(Coder, AnArchiveWrittenWhileAnotherIsKeepsItsOwnBytes) {
  // Shorter and longer than a first buffer, each twice, so that the buffers that the thread keeps are used again.
  for (const size_t length : {10, 10, 5000, 5000, 10}) {
    Envelope::letterLength = length;
    const Envelope envelope = must(roundTrip(Envelope()));
    EXPECT_EQ(must(decodeArchive<std::vector<std::string>>(envelope.letter)), Envelope::contents()) << length;
    EXPECT_EQ(envelope.stamp, 7);
  }
}

TEST(Coder, KeysThatLookAlikeAreToldApart) {
  EXPECT_EQ(must(roundTrip(LookAlikes())).read, (std::vector{1, 40, 100, 4, 0, 21, 20, 0, 100, 0}));
}

// Every piece cut short is refused, and any byte damaged gives a value or the coder's error.
template <class T>
void expectDamageRefused(const Bytes& good) {
  for (size_t i = 0; i < good.size(); ++i) {
    EXPECT_FALSE(decodeArchive<T>(ByteView(good).first(i))) << i;
    for (const uint8_t byte : {0x00, 0x06, 0x0D, 0x11, 0xFF}) {
      Bytes damaged = good;
      damaged[i] = byte;
      const auto value = decodeArchive<T>(damaged);
      EXPECT_TRUE(value || value.error().domain() == HYTremsinErrorDomain.name);
    }
  }
}

TEST(Coder, DamagedBytesAreAnError) {
  expectDamageRefused<Value>(must(encodeArchive(everyKind())).bytes);
  // Records and objects, read in the order in which they were written and then out of it.
  Sparse::asked = {"a", "b", "c", "d", "e", "f", "a"};
  expectDamageRefused<Sparse>(must(encodeArchive(Sparse())).bytes);
  registerCodableClasses({&Circle::kClass});
  expectDamageRefused<std::shared_ptr<Shape>>(must(encodeArchive(std::make_shared<Circle>(3))).bytes);

  Value nested = 0;
  for (int i = 0; i < ArchiveCursor::kMaxDepth; ++i) nested = Array{nested};
  EXPECT_FAILS(roundTrip(nested), PlatformError::CoderCorrupt);
  EXPECT_FAILS(decodeArchive<FileDescriptor>(Bytes{static_cast<uint8_t>(ArchiveTag::Descriptor), 0}),
               PlatformError::CoderCorrupt);
}

}  // namespace
}  // namespace quodra::test
