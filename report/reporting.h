#pragma once
// The four ways the program tells the user or the log what happened. Each
// formats into a zero-filled 4096-byte buffer; longer text is cut at 4095
// characters. The boxes never log; the log writers pass their finished text
// on unchanged (a '%' in it is not read as a format again).

namespace swirl {

/// Modal information box, caption "PhysX SwirlBench", no owner. Any thread.
void showInfoBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Modal error box, caption "PhysX SwirlBench", no owner; returns the box's result. Any thread.
int showErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Writes the text to the engine log at level 4 (information). Any thread.
void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Writes the text to the engine log at level 1 (error). Any thread.
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace swirl
