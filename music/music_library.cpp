// Anchors the music library so it always has at least one translation unit.
namespace velorinth::music {
extern const int MUSIC_LIBRARY_ANCHOR = 0;
}
