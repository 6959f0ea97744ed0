// The files of one modplay run, in the order given or shuffled, with a place that moves on at
// a song's end and back and forth on the player's keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace modplay {

class Playlist {
  public:
    // With `shuffle`, the files in an order drawn from `seed`: each file once.
    Playlist(std::vector<std::filesystem::path> files, bool shuffle, uint64_t seed);

    bool done() const { return index_ >= files_.size(); }
    const std::filesystem::path& current() const { return files_[index_]; }
    size_t index() const { return index_; }
    size_t size() const { return files_.size(); }
    const std::vector<std::filesystem::path>& files() const { return files_; }

    // On to the next file; past the last one the list is done.
    void Next();
    // Back one file; the first file stays the first (and plays again from its start).
    void Previous();

  private:
    std::vector<std::filesystem::path> files_;
    size_t index_ = 0;
};

}  // namespace modplay
