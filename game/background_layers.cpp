// Background layers: six lists of picture pieces scrolling left at their own step per stage
// (section 9: five layers behind everything; section 21: the storm overlay over the hero).
#include "game/game.h"
#include "game/stage_frames.h"

namespace {

// A layer's picture and step at one level; step 0: neither moved nor drawn there.
struct LayerLook {
    int slot;
    double step;
};

struct Layer {
    DimArray<BackgroundPiece>* pieces;
    int flag;             // gBackgroundFlags element
    LayerLook level[3];   // levels 1, 3, 5
    bool alsoAtHalf;      // a follower also at -640.5
};

const Layer kBackdrop{&gBackdropLayer, BG_BACKDROP, {{8, 1}, {35, STAGE_TWO_BACKDROP_STEP}, {60, 1}}, false};
const Layer kBerge{&gBergeLayer, BG_BERGE, {{9, 2}, {38, 0.5}, {0, 0}}, false};
const Layer kBusch{&gBuschLayer, BG_BUSCH, {{10, 4}, {37, 1}, {0, 0}}, false};
const Layer kSturm1{&gSturm1Layer, BG_STURM1, {{0, 0}, {42, 5}, {0, 0}}, false};
const Layer kDune1{&gDune1Layer, BG_DUNE1, {{0, 0}, {36, 1.5}, {0, 0}}, true};
const Layer kSturm2{&gSturm2Layer, BG_STURM2, {{0, 0}, {43, 10}, {0, 0}}, false};

// The look at the current level; null at the interludes and where the layer is idle.
const LayerLook* LookNow(const Layer& layer)
{
    int index = -1;
    if (gStageLevel == 1) index = 0;
    if (gStageLevel == 3) index = 1;
    if (gStageLevel == 5) index = 2;
    if (index < 0 || layer.level[index].step == 0) return nullptr;
    return &layer.level[index];
}

void PushPiece(DimArray<BackgroundPiece>& pieces, double x)
{
    BackgroundPiece piece;
    piece.x = x;
    piece.y = 0;
    pieces.Push(piece);
}

void UpdateLayer(const Layer& layer)
{
    double& flag = gBackgroundFlags[layer.flag];
    if (flag == 0) {
        PushPiece(*layer.pieces, 320);
        flag = 1;
    }
    if (flag == 2) {
        PushPiece(*layer.pieces, 0);
        flag = 1;
    }
    const LayerLook* look = LookNow(layer);
    DimArray<BackgroundPiece>& pieces = *layer.pieces;
    for (int i = 0; i < pieces.Bound(0); ++i) {
        BackgroundPiece& piece = pieces.At(i);
        bool moved = false;
        if (gPaused == 0 && look) {
            piece.x -= look->step;
            moved = true;
        }
        if (look) rt::DrawSprite(look->slot, piece.x, piece.y);
        if (moved && (piece.x == -640 || (layer.alsoAtHalf && piece.x == -640.5))) flag = 0;
    }
}

}  // namespace

void BackgroundLayersSection()
{
    UpdateLayer(kBackdrop);
    UpdateLayer(kBerge);
    UpdateLayer(kBusch);
    UpdateLayer(kSturm1);
    UpdateLayer(kDune1);
}

void StormOverlaySection() { UpdateLayer(kSturm2); }
