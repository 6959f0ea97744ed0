/*
 * Add packs a frame with Pack, or shares the previous entry's picture when nothing changed, then
 * drops entries from the front until both limits hold. Find goes the other way, unpacking an entry
 * into found_, one frame reused by every call. Held numbers are consecutive, which lets At turn a
 * number into a deque index by subtraction. bytes_ counts a shared picture once, however many
 * entries point to it.
 */
#include "host/session/recent_frames.h"

#include <cstring>
#include <utility>

namespace host {

namespace {

uint32_t ColourAt(const uint8_t* rgb) {
    return static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
}

// Whether the RGB row `rgb` is the DAC's colours of the index row `indices`.
bool RowFromPalette(const uint8_t* rgb, const uint8_t* indices, int width,
                    const std::array<uint32_t, 256>& palette) {
    for (int x = 0; x < width; ++x, rgb += 3) {
        if (ColourAt(rgb) != palette[indices[x]]) return false;
    }
    return true;
}

// Up to 256 colours gathered from RGB rows as they come, each given the next index.
class ColourTable {
  public:
    explicit ColourTable(std::array<uint32_t, 256>& palette) : palette_(palette) {
        slots_.fill(kEmpty);
    }
    // The row's indices into `out`; false (the colours gathered kept) when the row has a
    // colour past the 256th.
    bool Row(const uint8_t* rgb, int width, uint8_t* out) {
        for (int x = 0; x < width; ++x, rgb += 3) {
            const uint32_t c = ColourAt(rgb);
            // Text rows are mostly runs of one colour.
            if (c != lastColour_ || !haveLast_) {
                const int index = IndexOf(c);
                // The row fails part way: `out` may be partly written and the colours met so far
                // stay in the palette. Pack gives the same space to the next row.
                if (index < 0) return false;
                lastColour_ = c;
                lastIndex_ = static_cast<uint8_t>(index);
                haveLast_ = true;
            }
            out[x] = lastIndex_;
        }
        return true;
    }

  private:
    static constexpr uint16_t kEmpty = 0xFFFF;
    static constexpr size_t kSlots = 1024;  // a quarter full at most: short probes

    // Open addressing: slots hold palette indices, and the colour itself is compared in the
    // palette. At most 256 of the 1024 slots fill, so a probe always reaches an empty one.
    int IndexOf(uint32_t c) {
        // The top 10 bits of the 32-bit product give a slot from 0 to 1023; colour 1 lands in slot
        // 632.
        size_t s = (c * 2654435761u) >> 22;
        while (slots_[s] != kEmpty) {
            if (palette_[slots_[s]] == c) return slots_[s];
            s = (s + 1) % kSlots;
        }
        // Tested only after the search, so a full table still finds the colours it has.
        if (count_ == 256) return -1;
        palette_[count_] = c;
        slots_[s] = static_cast<uint16_t>(count_);
        return count_++;
    }

    // The picture's own palette, filled in place.
    std::array<uint32_t, 256>& palette_;
    std::array<uint16_t, kSlots> slots_;
    int count_ = 0;
    uint32_t lastColour_ = 0;
    uint8_t lastIndex_ = 0;
    bool haveLast_ = false;
};

}  // namespace

void RecentFrames::Clear() {
    entries_.clear();
    bytes_ = 0;
    // A new run can use the same numbers again, and Find would return the old picture for a
    // matching one.
    found_.number = 0;
}

std::shared_ptr<RecentFrames::Picture> RecentFrames::Pack(const pc::Frame& f) {
    auto p = std::make_shared<Picture>();
    p->width = f.width;
    p->height = f.height;
    const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
    // A size that does not fit rows of RGB is kept as handed in, with rowIsRgb left empty to say
    // so.
    if (f.rgb.size() != w * h * 3 || w == 0) {
        p->rgb = f.rgb;
        return p;
    }
    const bool ownIndices = f.indices.size() == w * h;
    if (ownIndices) p->palette = f.palette;
    ColourTable table(p->palette);
    p->rowIsRgb.assign(h, 0);
    p->indices.resize(w * h);
    size_t indexRows = 0, rgbRows = 0;
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* rgb = &f.rgb[y * w * 3];
        // The next free index row, not row y: a row that turns out to be RGB leaves no gap.
        uint8_t* out = &p->indices[indexRows * w];
        bool indexed;
        if (ownIndices) {
            indexed = RowFromPalette(rgb, &f.indices[y * w], f.width, f.palette);
            if (indexed) std::memcpy(out, &f.indices[y * w], w);
        } else {
            indexed = table.Row(rgb, f.width, out);
        }
        if (indexed) {
            ++indexRows;
        } else {
            p->rowIsRgb[y] = 1;
            ++rgbRows;
        }
    }
    if (indexRows == 0) {
        // No row the colours give: the RGB alone.
        std::vector<uint8_t>().swap(p->rowIsRgb);
        std::vector<uint8_t>().swap(p->indices);
        p->rgb = f.rgb;
        return p;
    }
    // Both stores are dense. If only row 1 of three is RGB, `indices` holds rows 0 and 2 and `rgb`
    // holds row 1. Shrinking matters because Bytes counts capacity.
    p->indices.resize(indexRows * w);
    p->indices.shrink_to_fit();
    p->rgb.reserve(rgbRows * w * 3);
    for (size_t y = 0; y < h; ++y) {
        if (p->rowIsRgb[y]) p->rgb.insert(p->rgb.end(), &f.rgb[y * w * 3], &f.rgb[(y + 1) * w * 3]);
    }
    return p;
}

void RecentFrames::Add(const pc::Frame& f, pc::Time t) {
    if (!entries_.empty() && entries_.back().number + 1 != f.number) Clear();
    if (found_.number == f.number) found_.number = 0;
    Entry e;
    e.number = f.number;
    e.graphics = f.graphics;
    e.time = t;
    const Picture* last = entries_.empty() ? nullptr : entries_.back().picture.get();
    // The frame's own flag saves the packing; the comparison after Pack catches equal pictures
    // that came without it.
    if (last && f.sameAsPrevious && last->width == f.width && last->height == f.height) {
        e.picture = entries_.back().picture;
    } else {
        std::shared_ptr<Picture> p = Pack(f);
        if (last && *p == *last) {
            e.picture = entries_.back().picture;
        } else {
            bytes_ += p->Bytes();
            e.picture = std::move(p);
        }
    }
    entries_.push_back(std::move(e));
    // The newest entry always stays, even when its picture alone is over maxBytes_.
    while ((bytes_ > maxBytes_ || entries_.size() > maxFrames_) && entries_.size() > 1) {
        Entry& oldest = entries_.front();
        if (found_.number == oldest.number) found_.number = 0;
        // The room goes with the last frame that shares it.
        if (entries_[1].picture != oldest.picture) bytes_ -= oldest.picture->Bytes();
        entries_.pop_front();
    }
}

const RecentFrames::Entry* RecentFrames::At(uint64_t number) const {
    // Checked before the unsigned subtraction, which would wrap for a smaller number. With 100 to
    // 102 held, 102 gives index 2, and 103 gives 3, which is past the end.
    if (entries_.empty() || number < entries_.front().number) return nullptr;
    const uint64_t i = number - entries_.front().number;
    return i < entries_.size() ? &entries_[i] : nullptr;
}

const pc::Frame* RecentFrames::Find(uint64_t number) const {
    const Entry* e = At(number);
    if (!e) return nullptr;
    // Asking again for the same frame costs no unpacking. This holds only because Clear and Add
    // reset found_.number when its entry goes.
    if (found_.number == number) return &found_;
    const Picture& p = *e->picture;
    found_.number = e->number;
    found_.width = p.width;
    found_.height = p.height;
    found_.graphics = e->graphics;
    found_.sameAsPrevious = false;
    found_.changedRows.clear();
    found_.indices.clear();
    if (p.rowIsRgb.empty()) {
        found_.rgb.assign(p.rgb.begin(), p.rgb.end());
        return &found_;
    }
    const size_t w = static_cast<size_t>(p.width);
    found_.rgb.resize(w * static_cast<size_t>(p.height) * 3);
    uint8_t* out = found_.rgb.data();
    const uint8_t* indices = p.indices.data();
    const uint8_t* rgb = p.rgb.data();
    // Undoes Pack's layout: `indices` and `rgb` each advance only on their own rows, while `out`
    // advances on every row.
    for (const uint8_t fromRgb : p.rowIsRgb) {
        if (fromRgb) {
            std::memcpy(out, rgb, w * 3);
            rgb += w * 3;
            out += w * 3;
            continue;
        }
        for (size_t x = 0; x < w; ++x) {
            const uint32_t c = p.palette[indices[x]];
            *out++ = static_cast<uint8_t>(c >> 16);
            *out++ = static_cast<uint8_t>(c >> 8);
            *out++ = static_cast<uint8_t>(c);
        }
        indices += w;
    }
    return &found_;
}

pc::Time RecentFrames::TimeOf(uint64_t number) const {
    const Entry* e = At(number);
    return e ? e->time : 0;
}

}  // namespace host
