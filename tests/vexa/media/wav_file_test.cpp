// The WAV reader and writer against files written out byte by byte.
#include "vexa/media/audio/wav_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/hex_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

using velkin_test::Hex;

// "fmt " chunk of 16 bytes: tag, channels, rate, byte rate, block align, bits.
const char kFmtMono16k[] = "666d7420 10000000 0100 0100 803e0000 007d0000 0200 1000";

// Each test gets its own instance and so its own folder_, which lets a test reuse file names
// without meeting files of another test. Expected values are raw bytes, so the helpers move bytes
// without text conversion.
class WavFileTest : public ::testing::Test {
 protected:
  // The stream is a local, so it is flushed and closed when the function returns; the caller can
  // open the returned path at once and find the whole file. Binary mode keeps a 0a byte in a test
  // image from being rewritten on systems that translate line ends.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (folder_.Path() / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Opens the file anew on every call, so it sees what has reached the file by then, even while a
  // writer still has it open. A file that cannot be opened gives an empty vector.
  std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  velkin_test::TempFolder folder_;
};

TEST_F(WavFileTest, ReadsHandWrittenFiles) {
  // RIFF size is not checked; "data" holds 4 samples (8 bytes).
  const struct {
    const char* name;
    std::string hex;
    int channels;
    int rate;
    // The sample bytes as stored, low byte first, not sample values: the hex 0a00 0b00 is the two
    // samples 10 and 11 and is expected as {10, 0, 11, 0}.
    std::vector<std::uint8_t> samples;
  } cases[] = {
      {"plain", std::string("52494646 2c000000 57415645 ") + kFmtMono16k + " 64617461 08000000 0100 0200 0300 0400",
       1, 16000, {1, 0, 2, 0, 3, 0, 4, 0}},
      // A LIST chunk (odd size 3, one pad byte) before "fmt ".
      {"list_first",
       std::string("52494646 00000000 57415645 4c495354 03000000 616263 00 ") + kFmtMono16k +
           " 64617461 04000000 0a00 0b00",
       1, 16000, {10, 0, 11, 0}},
      // Extensible format tag, 40-byte "fmt " (the rest skipped), stereo 48 kHz.
      {"extensible",
       "52494646 00000000 57415645 666d7420 28000000 feff 0200 80bb0000 00ee0200 0400 1000 " +
           std::string(48, '0') + " 64617461 04000000 0500 0600",
       2, 48000, {5, 0, 6, 0}},
      // An odd-sized chunk between "fmt " and "data" is padded.
      {"odd_between",
       std::string("52494646 00000000 57415645 ") + kFmtMono16k +
           " 66616b65 01000000 ff 00 64617461 02000000 0700",
       1, 16000, {7, 0}},
      // Bytes after the data chunk are not samples.
      {"trailer",
       std::string("52494646 00000000 57415645 ") + kFmtMono16k +
           " 64617461 02000000 0800 4c495354 00000000",
       1, 16000, {8, 0}},
  };
  for (const auto& c : cases) {
    voe::WavReaderImpl reader;
    // The temporary path string lives until the end of the full expression, so the pointer from
    // c_str() stays valid throughout Open.
    ASSERT_EQ(reader.Open(Write(c.name, Hex(c.hex)).c_str()), 0) << c.name;
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.GetChannels(), c.channels) << c.name;
    EXPECT_EQ(reader.GetSampleRate(), c.rate) << c.name;
    EXPECT_EQ(reader.GetBitsPerSample(), 16) << c.name;
    // The length counts bytes, not samples or frames: "plain" has a data size of 08000000, which
    // is 8 for four 16-bit samples.
    EXPECT_EQ(reader.GetDataLength(), static_cast<std::int64_t>(c.samples.size())) << c.name;
    std::vector<std::uint8_t> got(64);
    // Asks for 64 bytes, more than any case holds, so the count shows where reading stops. In
    // "trailer" it must be 2 although 8 more bytes follow in the file.
    const int n = reader.Read(got.data(), static_cast<int>(got.size()));
    // Must be fatal: a result of -1 would turn into a huge size in the resize below.
    ASSERT_EQ(n, static_cast<int>(c.samples.size())) << c.name;
    got.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(got, c.samples) << c.name;
    // The end of the data is 0, whereas a reader that is not open answers -1.
    EXPECT_EQ(reader.Read(got.data(), 2), 0) << c.name;  // the end
    EXPECT_EQ(reader.Read(got.data(), -1), 0) << c.name;
  }
}

// A refused file must leave the reader closed, not half open with some fields already set.
TEST_F(WavFileTest, RefusesBadAndLyingFiles) {
  // The 21 empty chunks take 8 bytes each, so "fmt " starts at 12 + 168 = 180. What follows them
  // is a valid format and data chunk, so it is the number of chunks that has to cause the refusal.
  std::string chunks21 = "52494646 00000000 57415645 ";
  for (int i = 0; i < 21; ++i) chunks21 += "6a756e6b 00000000 ";  // "junk", empty
  chunks21 += std::string(kFmtMono16k) + " 64617461 02000000 0100";
  const struct {
    const char* name;
    // Sizes are stored low byte first. "data_past_end" claims 00010000, or 256 bytes, with 2
    // present, and "data_huge" claims ffffffff, which would be -1 if taken as a signed 32-bit
    // number. The rate 00770100 is 0x17700, or 96000.
    std::string hex;
  } cases[] = {
      {"empty", ""},
      {"short_riff", "52494646 2c0000"},
      {"not_wave", "52494646 2c000000 41564920"},
      {"no_chunks", "52494646 04000000 57415645"},
      {"format_float", "52494646 00000000 57415645 666d7420 10000000 0300 0100 803e0000 007d0000 0200 1000 "
                       "64617461 02000000 0100"},
      {"zero_channels", "52494646 00000000 57415645 666d7420 10000000 0100 0000 803e0000 007d0000 0200 1000 "
                        "64617461 02000000 0100"},
      {"three_channels", "52494646 00000000 57415645 666d7420 10000000 0100 0300 803e0000 007d0000 0200 1000 "
                         "64617461 02000000 0100"},
      {"zero_rate", "52494646 00000000 57415645 666d7420 10000000 0100 0100 00000000 007d0000 0200 1000 "
                    "64617461 02000000 0100"},
      {"rate_96k", "52494646 00000000 57415645 666d7420 10000000 0100 0100 00770100 007d0000 0200 1000 "
                   "64617461 02000000 0100"},
      {"eight_bit", "52494646 00000000 57415645 666d7420 10000000 0100 0100 803e0000 803e0000 0100 0800 "
                    "64617461 02000000 0100"},
      {"fmt_too_small", "52494646 00000000 57415645 666d7420 0e000000 0100 0100 803e0000 007d0000 0200"},
      {"data_before_fmt", std::string("52494646 00000000 57415645 64617461 02000000 0100 ") + kFmtMono16k},
      {"data_past_end", std::string("52494646 00000000 57415645 ") + kFmtMono16k + " 64617461 00010000 0100"},
      {"data_huge", std::string("52494646 00000000 57415645 ") + kFmtMono16k + " 64617461 ffffffff 0100"},
      {"chunk_past_end", "52494646 00000000 57415645 4c495354 ffffff7f 00"},
      {"fmt_past_end", "52494646 00000000 57415645 666d7420 00100000 0100 0100 803e0000 007d0000 0200 1000"},
      {"chunks_21", chunks21},
      {"no_data", std::string("52494646 00000000 57415645 ") + kFmtMono16k},
  };
  for (const auto& c : cases) {
    voe::WavReaderImpl reader;
    EXPECT_EQ(reader.Open(Write(c.name, Hex(c.hex)).c_str()), -1) << c.name;
    EXPECT_FALSE(reader.IsOpen()) << c.name;
    char buffer[4];
    // -1 tells a closed reader apart from one at the end of its data, which gives 0.
    EXPECT_EQ(reader.Read(buffer, 4), -1) << c.name;
  }
  voe::WavReaderImpl reader;
  EXPECT_EQ(reader.Open((folder_.Path() / "missing.wav").c_str()), -1);
  EXPECT_EQ(reader.Open(std::string(1025, 'a').c_str()), -1);
  // On Linux a folder can be opened for reading and only the read fails, so the refusal cannot
  // rest on the opening call alone.
  EXPECT_EQ(reader.Open(folder_.Path().c_str()), -1);  // a folder
}

// Reads the file from disk after Open, after the writes and after Close, since the header has to
// match the data at each of these points.
TEST_F(WavFileTest, WriterKeepsTheHeaderTrue) {
  const std::string path = (folder_.Path() / "out.wav").string();
  voe::WavWriterImpl writer;
  // The format is set before Open because Open already writes the header from it: 16000 frames of
  // 1 channel and 2 bytes give the byte rate 32000 (007d0000) and the block align 2.
  writer.SetSampleRate(16000);
  writer.SetChannels(1);
  writer.SetBitsPerSample(16);
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  std::vector<std::uint8_t> header = ReadAll(path);
  // With no samples yet the file is the 44-byte header alone. The RIFF size leaves out its own
  // first 8 bytes, so it is 36 (24000000), and the data size is 0.
  EXPECT_EQ(velkin_test::ToHex(header),
            velkin_test::ToHex(Hex("52494646 24000000 57415645 666d7420 10000000 0100 0100 803e0000 007d0000 "
                                   "0200 1000 64617461 00000000")));
  std::vector<std::uint8_t> data(1000);
  // The cast wraps at 256, so byte 600 is 88. The second write continues the pattern there, and a
  // lost, repeated or misplaced part would show when the file is compared.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  EXPECT_TRUE(writer.Write(data.data(), 600));
  EXPECT_TRUE(writer.Write(data.data() + 600, 400));
  // A negative length counts as success but must not change the sizes, which the checks below
  // confirm.
  EXPECT_TRUE(writer.Write(data.data(), -5));  // nothing written
  // Readable while open: the sizes 1036 and 1000.
  std::vector<std::uint8_t> file = ReadAll(path);
  // 44 header bytes and 1000 data bytes. The check is fatal because the next lines read at offsets
  // 4 and 40.
  ASSERT_EQ(file.size(), 1044u);
  // 0x40c is 1036, the 1000 data bytes and 36 of header; 0x3e8 below is 1000.
  EXPECT_EQ(velkin_test::ToHex(file.data() + 4, 4), "0c040000");
  EXPECT_EQ(velkin_test::ToHex(file.data() + 40, 4), "e8030000");
  writer.Close();
  EXPECT_FALSE(writer.Write(data.data(), 2));
  EXPECT_FALSE(writer.IsOpen());

  // Our own reader takes it back.
  voe::WavReaderImpl reader;
  ASSERT_EQ(reader.Open(path.c_str()), 0);
  EXPECT_EQ(reader.GetDataLength(), 1000);
  std::vector<std::uint8_t> back(1000);
  // The request goes beyond the data, and the result must be the 1000 bytes that exist.
  EXPECT_EQ(reader.Read(back.data(), 2000), 1000);
  EXPECT_EQ(back, data);

  // Stereo 8 kHz header fields.
  writer.SetSampleRate(8000);
  writer.SetChannels(2);
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  writer.Close();
  // Opening the existing path drops the earlier 1000 bytes: only a header with data size 0 is
  // left.
  EXPECT_EQ(velkin_test::ToHex(ReadAll(path)),
            velkin_test::ToHex(Hex("52494646 24000000 57415645 666d7420 10000000 0100 0200 401f0000 007d0000 "
                                   "0400 1000 64617461 00000000")));
  // Open does not create missing parent folders.
  EXPECT_EQ(writer.Open((folder_.Path() / "no" / "such" / "x.wav").c_str()), -1);
  EXPECT_EQ(writer.Open(std::string(1025, 'a').c_str()), -1);
}

}  // namespace
