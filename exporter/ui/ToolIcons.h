#pragma once

#include <QIcon>

namespace exporter {

// The 16 x 16 pictures of the tool bar, drawn rather than shipped as files.
enum class ToolIcon { OpenFolder, FloppyDisk, Arrow, Hand, ZoomOut, ZoomIn };

QIcon toolIcon(ToolIcon kind);

} // namespace exporter
