// Real movies, written by ffmpeg at test time, damaged once near 40 % in each way of the damage
// table and cut short at 85 %, then repaired by the built sembrik-cli: the repair must index what
// the download holds intact, hide the rest, play and give the damaged download back.

#include <algorithm>
#include <chrono>
#include <map>

#include <gtest/gtest.h>

#include "tests/movies/damage_checks.h"
#include "tests/movies/movie_clips.h"
#include "tests/support/scratch_dir.h"

namespace sembrik::test {
namespace {

constexpr unsigned kSeed = 27;

// 8 s at 25 frames per second, 256x192 of noise at 8 Mbit/s, a key frame every 12 frames: about
// 8 MB and 300 to 600 chunks, so that a megabyte of damage leaves most of the movie behind it.
CodecMix damageMix(std::string name, std::string encoder, std::vector<std::string> videoArgs,
                   std::vector<std::string> audioArgs) {
  CodecMix mix;
  mix.name = std::move(name);
  mix.videoEncoder = std::move(encoder);
  mix.videoArgs = std::move(videoArgs);
  mix.videoArgs.insert(mix.videoArgs.end(), {"-g", "12"});
  mix.withAudio = true;
  mix.audioArgs = std::move(audioArgs);
  mix.framesPerSecond = 25;
  mix.seconds = 8;
  return mix;
}

const std::vector<CodecMix>& damageMixes() {
  static const std::vector<CodecMix> mixes = [] {
    const std::vector<std::string> mp3 = {"-c:a", "libmp3lame", "-b:a", "32k"};
    return std::vector<CodecMix>{
        damageMix("Mpeg4WithMp3", "mpeg4", {}, mp3),
        damageMix("H264WithMp3", "libx264", {"-preset", "ultrafast"}, mp3),
        damageMix("MotionJpegWithPcm", "mjpeg", {}, {"-c:a", "pcm_s16le"}),
        damageMix("MsMpeg4v3WithMp3", "msmpeg4", {}, mp3),
    };
  }();
  return mixes;
}

// The movie pasted into a mix's copies: another codec's, whose chunks carry the same ids.
const CodecMix& otherMovieMix(const CodecMix& mix) {
  const std::vector<CodecMix>& mixes = damageMixes();
  return mix.videoEncoder == "mjpeg" ? mixes.front() : mixes[2];
}

std::string lines(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += "\n  " + problem;
  return text;
}

// The complete movie and its yardstick, made once per process and mix.
struct Clip {
  ProcessResult made;
  Bytes bytes;
  MovieLayout layout;
  Bytes otherMovie;
  CompleteClip yardstick;
};

const Clip& clipOf(const CodecMix& mix, const ScratchDir& scratch) {
  static std::map<std::string, Clip> clips;
  if (const auto known = clips.find(mix.name); known != clips.end()) return known->second;
  Clip clip;
  const std::string path = (scratch.path() / "complete.avi").string();
  const std::string otherPath = (scratch.path() / "other.avi").string();
  clip.made = makeLargeClip(mix, path);
  if (clip.made.exitCode == 0) clip.made = makeLargeClip(otherMovieMix(mix), otherPath);
  if (clip.made.exitCode == 0) {
    clip.bytes = readFile(path);
    clip.layout = readMovieLayout(clip.bytes);
    clip.otherMovie = readFile(otherPath);
    clip.yardstick = yardstickOf(path, clip.bytes, clip.layout, mix.framesPerSecond);
  }
  return clips.emplace(mix.name, std::move(clip)).first->second;
}

class DamagedMovie : public ::testing::TestWithParam<CodecMix> {
protected:
  void SetUp() override {
    for (const std::string& encoder : {GetParam().videoEncoder, otherMovieMix(GetParam()).videoEncoder,
                                       std::string("libmp3lame")}) {
      if (!ffmpegHasEncoder(encoder)) GTEST_SKIP() << "this ffmpeg has no encoder " << encoder << " (ffmpeg -encoders)";
    }
    clip_ = &clipOf(GetParam(), scratch_);
    ASSERT_EQ(clip_->made.exitCode, 0) << "ffmpeg could not write the clips: " << clip_->made.err;
    // The clip's first folder is gone with its test.
    yardstick_ = clip_->yardstick;
    yardstick_.path = scratch_.write("complete.avi", clip_->bytes);
  }

  DamagedCopy damaged(std::size_t which) const {
    const std::vector<Damage> damages = planDamages(clip_->layout, static_cast<std::int64_t>(clip_->bytes.size()));
    return damageCopy(clip_->bytes, clip_->layout, damages.at(which), clip_->otherMovie, kSeed + static_cast<unsigned>(which));
  }

  // The copy written and repaired; "" when the command line did not say it was done.
  std::string repaired(const DamagedCopy& copy, const std::string& name) const {
    const std::string path = scratch_.write(name, copy.bytes);
    rebuild_ = runProcess({SEMBRIK_CLI_PATH, "rebuild", path}, std::chrono::seconds(60));
    return rebuild_.exitCode == 0 && rebuild_.out.ends_with(path + ": Done.\n") ? path : "";
  }

  ScratchDir scratch_;
  const Clip* clip_ = nullptr;
  CompleteClip yardstick_;
  mutable ProcessResult rebuild_;
};

TEST_P(DamagedMovie, RepairedCopiesPlayWhatTheirDownloadHeldIntact) {
  const std::size_t count = planDamages(clip_->layout, static_cast<std::int64_t>(clip_->bytes.size())).size();
  for (std::size_t i = 0; i < count; ++i) {
    const DamagedCopy copy = damaged(i);
    SCOPED_TRACE(copy.damage.where + " at byte " + std::to_string(copy.damage.at) + " of " +
                 std::to_string(clip_->bytes.size()) + ", cut at " + std::to_string(copy.bytes.size()));
    // Enough chunks behind the damage that 95 % of them tells a search forward from a guess.
    ASSERT_GE(copy.intactBehind.size(), 100u);
    for (const std::int64_t offset : copy.intactBehind) {
      const std::int64_t at = clip_->layout.moviBase + offset;
      const std::int32_t size = copy.bytes[at + 4] | copy.bytes[at + 5] << 8 | copy.bytes[at + 6] << 16;
      ASSERT_TRUE(yardstick_.chunkBytes.contains(chunkBytesAt(copy.bytes, at, size))) << "no intact chunk at " << offset;
    }
    const std::string file = repaired(copy, "damaged" + std::to_string(i) + ".avi");
    if (file.empty()) {
      ADD_FAILURE() << "rebuild not done: " << rebuild_.out << rebuild_.err;
      continue;
    }
    const std::vector<std::string> problems = repairProblems(file, copy, yardstick_, SEMBRIK_CLI_PATH);
    EXPECT_TRUE(problems.empty()) << lines(problems);
  }
}

// The checks above must be able to fail: a repair of the copy with 1 KiB of random bytes inside one
// chunk, broken on purpose as a faulty repair could leave it, is caught by the checks named.
class DamageChecks : public DamagedMovie {
protected:
  void SetUp() override {
    DamagedMovie::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    copy_ = damaged(0);
    file_ = repaired(copy_, "damaged.avi");
    ASSERT_FALSE(file_.empty()) << "rebuild not done: " << rebuild_.out << rebuild_.err;
    ASSERT_EQ(repairProblems(file_, copy_, yardstick_, SEMBRIK_CLI_PATH), std::vector<std::string>{});
    bytes_ = readFile(file_);
    layout_ = readMovieLayout(bytes_);
    indexAt_ = std::search(bytes_.begin() + layout_.moviBase + layout_.declaredSize, bytes_.end(),
                           std::begin("idx1"), std::end("idx1") - 1) - bytes_.begin();
    ASSERT_LT(indexAt_, static_cast<std::int64_t>(bytes_.size()));
  }

  // The index entries of the chunks from the first one intact behind the damage on.
  std::vector<std::int64_t> entriesBehind() const {
    std::vector<std::int64_t> entries;
    const auto index = findIndex(bytes_, layout_);
    for (std::size_t i = 0; i < index->size(); ++i) {
      if ((*index)[i].offset >= copy_.intactBehind.front()) entries.push_back(indexAt_ + 8 + 16 * static_cast<std::int64_t>(i));
    }
    return entries;
  }

  void put(std::int64_t at, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), bytes_.begin() + at); }

  void expectCaughtBy(const std::vector<std::string>& checks) const {
    writeFile(file_, bytes_);
    const std::vector<std::string> problems = repairProblems(file_, copy_, yardstick_, SEMBRIK_CLI_PATH);
    for (const std::string& check : checks) {
      EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                              [&](const std::string& problem) { return problem.starts_with(check); }))
          << "not caught by '" << check << "'; caught:" << lines(problems);
    }
  }

  DamagedCopy copy_;
  std::string file_;
  Bytes bytes_;
  MovieLayout layout_;
  std::int64_t indexAt_ = 0;
};

TEST_P(DamageChecks, CatchTheCopyLeftUnrepaired) {
  bytes_ = copy_.bytes;
  expectCaughtBy({"index: none found", "VLC warns"});
}

TEST_P(DamageChecks, CatchAnIndexEndingAtTheDamage) {
  // The entries behind the damage become a JUNK chunk behind a shorter idx1.
  const std::vector<std::int64_t> dropped = entriesBehind();
  const auto kept = static_cast<std::int32_t>(dropped.front() - indexAt_ - 8);
  put(indexAt_ + 4, le32(kept));
  put(dropped.front(), join({text("JUNK"), le32(static_cast<std::int32_t>(16 * dropped.size() - 8))}));
  expectCaughtBy({"behind the damage", "ffprobe read"});
}

TEST_P(DamageChecks, CatchAnEntrySentIntoItsChunksData) {
  const std::int64_t offsetField = entriesBehind().at(10) + 8;
  put(offsetField, le32(static_cast<std::int32_t>(bytes_[offsetField] | bytes_[offsetField + 1] << 8 |
                                                  bytes_[offsetField + 2] << 16) + 8));
  expectCaughtBy({"original chunks", "ffprobe read"});
}

TEST_P(DamageChecks, CatchVideoBytesChangedAroundTheSeek) {
  for (const MovieChunk& chunk : layout_.chunks) {
    const std::int64_t at = layout_.moviBase + chunk.offset;
    if (chunk.id.ends_with("dc") && at > static_cast<std::int64_t>(bytes_.size()) * 6 / 10 &&
        at < static_cast<std::int64_t>(bytes_.size()) * 8 / 10 && chunk.size > 64) {
      bytes_[at + 8 + chunk.size / 2] ^= 0x5a;
    }
  }
  expectCaughtBy({"original chunks", "a seek to", "strip"});
}

const auto kMixName = [](const ::testing::TestParamInfo<CodecMix>& info) { return info.param.name; };
INSTANTIATE_TEST_SUITE_P(Mixes, DamagedMovie, ::testing::ValuesIn(damageMixes()), kMixName);
INSTANTIATE_TEST_SUITE_P(BrokenCopies, DamageChecks, ::testing::Values(damageMixes().front()), kMixName);

}  // namespace
}  // namespace sembrik::test
