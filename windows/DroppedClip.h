#pragma once

#include <QByteArray>

class QDragEnterEvent;
class QDropEvent;
class QMimeData;

namespace tundrex {

// The clip that a drag brings, as File > Open would take it: the first of the dragged files,
// folders or URLs (a local file as its absolute path, any other URL as it is), or a dragged
// text that is one absolute path or URL. A local file is the bytes of its name, exactly as a
// file URL gives them (UTF-8 or not); a dragged text is UTF-8. Empty when the drag brings
// nothing to open.
QByteArray droppedClip(const QMimeData& data);

// What a window's drag and drop handlers do with it: a drag that brings a clip is accepted;
// a drop's clip is taken (and the drop accepted), empty when it brings none.
void acceptDragOfClip(QDragEnterEvent& event);
QByteArray takeDroppedClip(QDropEvent& event);

// A file that the engine loads as subtitles, by its name: .srt, .ass, .vtt, .sub (any case).
bool isSubtitleFile(const QByteArray& path);

} // namespace tundrex
