// Anchors the game library so it always has at least one translation unit.
namespace velorinth {
extern const int GAME_LIBRARY_ANCHOR = 0;
}
