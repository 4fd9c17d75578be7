/*
 * Reduces an image to at most 256 colours by octree quantisation and returns a palette with one
 * index per pixel. quantizeOctree first counts each distinct colour in a ColourTable and feeds the
 * counts into an Octree. It then folds the tree down to the colour limit and reads the leaf
 * averages as the palette. The same table is reused afterwards: each count is replaced by the
 * index of the nearest palette colour, and a last pass looks every pixel up in it.
 */
#include "platform/images/Quantize.h"

#include <algorithm>
#include <array>
#include <limits>

namespace platform::images {
namespace {

constexpr std::uint32_t kEmpty = 0xFFFFFFFF; // never a colour: colours keep the top byte clear

// Open-addressing table from colour to a count (while counting) or a palette index (while
// mapping). Map sheets have few colours and long runs, so the table starts small and grows, and
// both passes skip repeated pixels.
class ColourTable {
public:
    // The capacity stays a power of two (1024, doubled by grow), which the mask in find relies on.
    ColourTable() : m_keys(1024, kEmpty), m_values(1024, 0) {}

    // The value's reference stays valid until the next insertion.
    std::uint32_t& operator[](std::uint32_t colour) {
        std::size_t slot = find(colour);
        if (m_keys[slot] == kEmpty) {
            // The table grows before it would be more than half full, so find always reaches an
            // empty slot and stops. The slot is searched again because growing moves every key.
            if (2 * (m_size + 1) > m_keys.size()) {
                grow();
                slot = find(colour);
            }
            m_keys[slot] = colour;
            ++m_size;
        }
        // A new colour's value starts at 0, so += on it begins a count from zero.
        return m_values[slot];
    }

    template <class F> void forEach(F&& f) {
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            if (m_keys[i] != kEmpty) {
                f(m_keys[i], m_values[i]);
            }
        }
    }

private:
    std::size_t find(std::uint32_t colour) const {
        const std::size_t mask = m_keys.size() - 1;
        // A multiplicative hash, taking its bits from bit 7 upward; a collision probes the next
        // slot along, wrapping at the end.
        std::size_t slot = (colour * 0x9E3779B1u) >> 7 & mask;
        while (m_keys[slot] != colour && m_keys[slot] != kEmpty) {
            slot = (slot + 1) & mask;
        }
        return slot;
    }

    void grow() {
        std::vector<std::uint32_t> keys(m_keys.size() * 2, kEmpty);
        std::vector<std::uint32_t> values(m_keys.size() * 2, 0);
        keys.swap(m_keys);
        values.swap(m_values);
        // m_keys is now the larger, empty array; each old key is placed by find against it, and
        // m_size stays the same.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] != kEmpty) {
                const std::size_t slot = find(keys[i]);
                m_keys[slot] = keys[i];
                m_values[slot] = values[i];
            }
        }
    }

    std::vector<std::uint32_t> m_keys;
    std::vector<std::uint32_t> m_values;
    std::size_t m_size = 0;
};

struct Node {
    // The channel sums are value times pixel count, so they are kept in 64 bits; count is the
    // number of pixels under the node.
    std::uint64_t red = 0, green = 0, blue = 0, count = 0;
    // -1 marks a missing child; any other value is an index into m_nodes.
    std::array<std::int32_t, 8> child{-1, -1, -1, -1, -1, -1, -1, -1};
    bool leaf = false;
};

class Octree {
public:
    // Node 0 is the root.
    Octree() { m_nodes.emplace_back(); }

    void add(std::uint32_t colour, std::uint32_t count) {
        const std::uint32_t r = colour >> 16 & 0xFF, g = colour >> 8 & 0xFF, b = colour & 0xFF;
        std::size_t node = 0;
        m_nodes[node].count += count;
        for (int level = 0; level < 8; ++level) {
            const int shift = 7 - level;
            // Uses one bit of each channel per level, most significant first; 0xC04000 takes
            // branch 4 at level 0 (r 1, g 0, b 0) and branch 6 at level 1 (r 1, g 1, b 0).
            const std::size_t branch = (r >> shift & 1) << 2 | (g >> shift & 1) << 1 | (b >> shift & 1);
            if (m_nodes[node].child[branch] < 0) {
                m_nodes[node].child[branch] = static_cast<std::int32_t>(m_nodes.size());
                Node fresh;
                fresh.leaf = level == 7;
                // m_levels[level] lists the nodes created at that depth, which reduce folds one
                // level at a time; depth-7 nodes are leaves that each hold one exact colour.
                m_levels[static_cast<std::size_t>(level)].push_back(m_nodes.size());
                m_nodes.push_back(fresh);
                m_leaves += fresh.leaf ? 1 : 0;
            }
            node = static_cast<std::size_t>(m_nodes[node].child[branch]);
            // Every node on the path counts the pixels, so fold never has to add child counts;
            // only the leaf receives channel sums.
            m_nodes[node].count += count;
        }
        Node& leaf = m_nodes[node];
        leaf.red += std::uint64_t{r} * count;
        leaf.green += std::uint64_t{g} * count;
        leaf.blue += std::uint64_t{b} * count;
    }

    // Folds the deepest branches first, the ones covering the fewest pixels first within a level,
    // until no more than maxColours leaves remain.
    void reduce(std::size_t maxColours) {
        // Starts at level 6, the parents of the exact-colour leaves. A level is left only after
        // all of its nodes are folded, so a folded node's children are always leaves whose sums
        // are complete.
        for (int level = 6; level >= 0 && m_leaves > maxColours; --level) {
            auto& nodes = m_levels[static_cast<std::size_t>(level)];
            std::stable_sort(nodes.begin(), nodes.end(), [&](std::size_t a, std::size_t b) {
                return m_nodes[a].count < m_nodes[b].count;
            });
            for (std::size_t n : nodes) {
                if (m_leaves <= maxColours) {
                    break;
                }
                fold(n);
            }
        }
        // Once level 0 is folded, at most eight leaves hang under the root; if that is still above
        // the limit, the root folds into a single colour.
        if (m_leaves > maxColours) {
            fold(0);
        }
    }

    std::vector<std::uint32_t> palette() const {
        std::vector<std::uint32_t> colours;
        collect(0, colours);
        return colours;
    }

private:
    void fold(std::size_t n) {
        Node& node = m_nodes[n];
        std::size_t children = 0;
        for (std::int32_t c : node.child) {
            if (c >= 0) {
                const Node& child = m_nodes[static_cast<std::size_t>(c)];
                node.red += child.red;
                node.green += child.green;
                node.blue += child.blue;
                ++children;
            }
        }
        // The children stay in m_nodes but become unreachable, so collect skips them.
        node.child.fill(-1);
        node.leaf = true;
        // The node itself becomes a leaf, so folding three children lowers the count by two.
        m_leaves = m_leaves - children + 1;
    }

    void collect(std::size_t n, std::vector<std::uint32_t>& out) const {
        const Node& node = m_nodes[n];
        if (node.leaf) {
            // A rounded average: a red sum of 700 over 3 pixels gives (700 + 1) / 3 = 233. Every
            // reachable leaf counts at least one pixel, so the division is never by zero.
            const std::uint64_t half = node.count / 2;
            const auto avg = [&](std::uint64_t sum) {
                return static_cast<std::uint32_t>((sum + half) / node.count);
            };
            out.push_back(avg(node.red) << 16 | avg(node.green) << 8 | avg(node.blue));
            return;
        }
        // Depth-first in branch order, which fixes the order of the palette.
        for (std::int32_t c : node.child) {
            if (c >= 0) {
                collect(static_cast<std::size_t>(c), out);
            }
        }
    }

    std::vector<Node> m_nodes;
    std::array<std::vector<std::size_t>, 8> m_levels;
    std::size_t m_leaves = 0;
};

std::uint32_t nearest(const std::vector<std::uint32_t>& palette, std::uint32_t colour) {
    const int r = static_cast<int>(colour >> 16 & 0xFF), g = static_cast<int>(colour >> 8 & 0xFF),
              b = static_cast<int>(colour & 0xFF);
    std::uint32_t best = 0;
    int bestD = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const int dr = static_cast<int>(palette[i] >> 16 & 0xFF) - r;
        const int dg = static_cast<int>(palette[i] >> 8 & 0xFF) - g;
        const int db = static_cast<int>(palette[i] & 0xFF) - b;
        const int d = dr * dr + dg * dg + db * db;
        // The strict < keeps the lowest index on a tie.
        if (d < bestD) {
            bestD = d;
            best = static_cast<std::uint32_t>(i);
        }
    }
    return best;
}

} // namespace

Quantized quantizeOctree(const Image& image, int maxColours) {
    // The limit is clamped to 2 to 256, so reduce leaves at most 256 colours and every index fits
    // a byte.
    const std::size_t limit = static_cast<std::size_t>(std::clamp(maxColours, 2, 256));
    const std::vector<std::uint32_t>& pixels = image.pixels;
    ColourTable table;
    // kEmpty never equals a masked colour, so the first pixel always starts a new run.
    std::uint32_t last = kEmpty;
    std::uint32_t run = 0;
    for (const std::uint32_t px : pixels) {
        const std::uint32_t colour = px & 0xFFFFFF;
        // Counting by runs touches the table only when the colour changes; the run still open at
        // the end is added after the loop.
        if (colour != last) {
            if (run > 0) {
                table[last] += run;
            }
            last = colour;
            run = 0;
        }
        ++run;
    }
    if (run > 0) {
        table[last] += run;
    }

    // An empty image gives an empty palette and no indices.
    Quantized result;
    Octree tree;
    // forEach visits the table in slot order, which sets the order in which nodes join m_levels
    // and so which of several equal-count nodes stable_sort folds first.
    table.forEach([&](std::uint32_t colour, std::uint32_t count) { tree.add(colour, count); });
    tree.reduce(limit);
    result.palette = tree.palette();
    // Each count is overwritten in place by a palette index. The table already holds every colour
    // of the image, so the lookups in the last pass never insert.
    table.forEach(
        [&](std::uint32_t colour, std::uint32_t& value) { value = nearest(result.palette, colour); });

    result.indices.resize(pixels.size());
    last = kEmpty;
    std::uint8_t lastIndex = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t colour = pixels[i] & 0xFFFFFF;
        if (colour != last) {
            last = colour;
            lastIndex = static_cast<std::uint8_t>(table[colour]);
        }
        result.indices[i] = lastIndex;
    }
    return result;
}

} // namespace platform::images
