// Naming, writing and pruning the replay folder.
#include "replay/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <system_error>

namespace velorinth::replay {

namespace {

constexpr std::string_view EXTENSION = ".vrp";

std::string system_message(int error) {
    return std::error_code(error, std::generic_category()).message();
}

bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the loop goes on from `done` until all are
        // handed over.
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            // A signal arrived before anything was written; the same range is tried again. For
            // other errors errno is left for the caller to report.
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Whether a name is one this folder's replays carry: a warden key, a dash and
// anything up to ".vrp". Other files are left alone.
bool replay_name(const std::string& name) {
    if (!name.ends_with(EXTENSION)) return false;
    for (int warden = 0; warden < WARDEN_COUNT; ++warden) {
        if (name.starts_with(fmt::format("{}-", warden_info(warden).key))) return true;
    }
    return false;
}

// A won run beats another with fewer hits, then more grazes, then by being newer.
bool better(const Kept& a, const Kept& b) {
    if (a.hits != b.hits) return a.hits < b.hits;
    if (a.grazes != b.grazes) return a.grazes > b.grazes;
    if (a.recorded_at != b.recorded_at) return a.recorded_at > b.recorded_at;
    // The path breaks the last tie, so the winner does not depend on the order in which the
    // directory lists its files.
    return a.path > b.path;
}

}  // namespace

// The stamp is in UTC, so a name does not depend on the time zone. With recorded_at 0 and a win,
// the name is the warden's key followed by "-19700101-000000-won.vrp".
std::string file_name(const Replay& replay) {
    const std::time_t when = static_cast<std::time_t>(replay.recorded_at);
    std::tm utc{};
    if (::gmtime_r(&when, &utc) == nullptr) utc = std::tm{};
    char stamp[32];
    // Years beyond four digits cannot come from a clock this game runs on; they are cut.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    // The remainder keeps the index below WARDEN_COUNT for a Replay that did not come through
    // decode.
    return fmt::format("{}-{}-{}{}", warden_info(replay.warden % WARDEN_COUNT).key, stamp, ending_word(replay.ending),
                       EXTENSION);
}

std::expected<void, std::string> write_atomically(const std::filesystem::path& file,
                                                  const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path directory = file.parent_path();
    // The temporary file sits beside its target because rename cannot cross filesystems. Its name
    // does not end in ".vrp", so prune passes over one left behind by a crash.
    std::string temporary = (directory / ".replay-XXXXXX").string();
    // mkostemp writes the chosen name over the X's, so `temporary` names the real file from here
    // on.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_message(errno));
    // mkostemp makes the file private; a replay is made to be shared, like any document.
    ::fchmod(fd, 0644);
    // The data is synced before the rename; otherwise a power loss could leave the final name on
    // an empty or partial file.
    if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
        // Saved at once, since close and unlink may overwrite errno.
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(system_message(error));
    }
    // close can still report a failed write. The descriptor is not closed a second time, as its
    // number may already belong to another file.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(system_message(error));
    }
    // Replaces an existing file in one step, so a reader finds either the old content or the whole
    // new one.
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(system_message(error));
    }
    // Make the rename itself durable; the new file is in place either way.
    const int directory_fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd >= 0) {
        ::fsync(directory_fd);
        ::close(directory_fd);
    }
    return {};
}

std::expected<std::filesystem::path, std::string> keep(const std::filesystem::path& folder, const Replay& replay) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), error.message()));
    const std::string name = file_name(replay);
    std::filesystem::path file = folder / name;
    const std::string stem = name.substr(0, name.size() - EXTENSION.size());
    // Fights of one warden that end the same way within one second share a name, so the second
    // gets "-2" before the extension and the third "-3". If exists itself fails it returns false,
    // and the write then reports the trouble.
    for (int copy = 2; std::filesystem::exists(file, error); ++copy)
        file = folder / fmt::format("{}-{}{}", stem, copy, EXTENSION);
    if (auto written = write_atomically(file, encode(replay)); !written) {
        return std::unexpected(fmt::format("cannot write {}: {}", file.string(), written.error()));
    }
    // Runs only after the new file is in place, so a failed write does not cost an older replay.
    // Trouble while pruning is not reported.
    prune(folder);
    return file;
}

// Decides what to delete without touching the disk: everything beyond the KEPT_NEWEST newest,
// except the best won run for each pair of warden and difficulty.
std::vector<std::filesystem::path> surplus(std::vector<Kept> kept) {
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.recorded_at != b.recorded_at) return a.recorded_at > b.recorded_at;
        return a.path > b.path;
    });
    // The pointers lead into `kept`, so it must not be sorted or resized after this point.
    std::map<std::pair<std::uint8_t, Difficulty>, const Kept*> best;
    for (const Kept& k : kept) {
        if (k.ending != Ending::Won) continue;
        // A reference to the map's own slot, which starts as null for a new pair, so assigning to
        // it below updates the map.
        const Kept*& held = best[{k.warden, k.difficulty}];
        if (held == nullptr || better(k, *held)) held = &k;
    }
    std::vector<std::filesystem::path> doomed;
    // With KEPT_NEWEST entries or fewer, the loop does not run and nothing is deleted.
    for (std::size_t i = KEPT_NEWEST; i < kept.size(); ++i) {
        const Kept& k = kept[i];
        const auto held = best.find({k.warden, k.difficulty});
        // Compared by address, so exactly one entry for the pair is spared. A best run among the
        // newest is not reached here, and then no older win is spared in its place.
        if (held != best.end() && held->second == &k) continue;
        doomed.push_back(k.path);
    }
    return doomed;
}

void prune(const std::filesystem::path& folder) {
    std::vector<Kept> kept;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error) || !replay_name(it->path().filename().string())) continue;
        const auto replay = read_file(it->path().string());
        // A file that cannot be decoded, such as a damaged one or one in a newer format, stays on
        // disk and does not count towards the limit.
        if (!replay) continue;
        kept.push_back(Kept{.path = it->path(),
                            .recorded_at = replay->recorded_at,
                            .warden = replay->warden,
                            .difficulty = replay->difficulty,
                            .ending = replay->ending,
                            .hits = replay->hits,
                            .grazes = replay->grazes});
    }
    // A file that cannot be removed does not stop the others, and it is considered again at the
    // next prune.
    for (const std::filesystem::path& file : surplus(std::move(kept)))
        std::filesystem::remove(file, error);
}

}  // namespace velorinth::replay
