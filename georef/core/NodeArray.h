#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace georef {

// Values of a node grid indexed (i, j): i is the column from the west edge, j the row from the
// south edge. Stored column by column, as the grid files list the nodes (x outer, y inner).
class NodeArray {
public:
    NodeArray() = default;
    NodeArray(std::int32_t columns, std::int32_t rows, double value = 0.0)
        : m_columns(columns), m_rows(rows),
          m_values(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), value) {}

    std::int32_t columns() const { return m_columns; }
    std::int32_t rows() const { return m_rows; }
    bool empty() const { return m_values.empty(); }

    double& operator()(std::int32_t i, std::int32_t j) { return m_values[index(i, j)]; }
    double operator()(std::int32_t i, std::int32_t j) const { return m_values[index(i, j)]; }

    // Flat position of node (i, j): i * rows + j.
    std::size_t index(std::int32_t i, std::int32_t j) const {
        return static_cast<std::size_t>(i) * static_cast<std::size_t>(m_rows) + static_cast<std::size_t>(j);
    }

    bool operator==(const NodeArray&) const = default;

private:
    std::int32_t m_columns = 0;
    std::int32_t m_rows = 0;
    std::vector<double> m_values;
};

} // namespace georef
