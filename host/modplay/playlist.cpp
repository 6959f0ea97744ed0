#include "host/modplay/playlist.h"

#include <algorithm>
#include <random>

namespace modplay {

Playlist::Playlist(std::vector<std::filesystem::path> files, bool shuffle, uint64_t seed)
    : files_(std::move(files)) {
    if (!shuffle) return;
    // Fisher-Yates with a generator whose sequence the standard fixes, so one seed gives one
    // order everywhere (std::shuffle's use of the generator is left to the library).
    std::mt19937_64 random(seed);
    for (size_t i = files_.size(); i > 1; --i) {
        const size_t j = static_cast<size_t>(random() % i);
        std::swap(files_[i - 1], files_[j]);
    }
}

void Playlist::Next() {
    if (index_ < files_.size()) ++index_;
}

void Playlist::Previous() {
    if (index_ > 0) --index_;
}

}  // namespace modplay
