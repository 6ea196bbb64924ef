// The 3D demo's scene, driven through the program's commands only, as a translated program
// would drive it: a lit, fogged ground with a cube saved and loaded back, a model bundle, a
// cel-shaded outlined ball, a gem drawn by a shader slot, a billboard, 3D text, shadows from
// the shadow light, and picking by a screen position. The demo program runs it until Esc; its
// headless test draws one frame and reads the pixels back.
#pragma once
#include <string>
#include <vector>

namespace demo3d {

// Object numbers.
inline constexpr int GROUND = 1;       // built from code
inline constexpr int CUBE = 2;         // built from code, saved as "cube.ddd"
inline constexpr int CUBE_LOADED = 3;  // "cube.ddd" loaded back
inline constexpr int SHIP = 4;         // the bundle "ship.ddw"
inline constexpr int BALL = 5;         // built from code, cel-shaded
inline constexpr int GEM = 6;          // built from code, saved as the bundle's "hull.ddd"
// Sprite numbers.
inline constexpr int GROUND_SPRITE = 1;
inline constexpr int CUBE_SPRITE = 2;
inline constexpr int HULL_SPRITE = 3;  // saved as the bundle's "hull.bmp"
inline constexpr int GLOW_SPRITE = 4;  // the billboard and the picked object's texture
inline constexpr int SHADER_SLOT = 5;

// The objects that picking tests, nearest first wins.
inline constexpr int PICKABLE[] = {CUBE_LOADED, SHIP, BALL, GEM};

// The bundle's files as they are written into the scene's folder.
const std::vector<std::string>& BundleFiles();

// Makes the sprites and the objects built from code, and writes into folder (which must
// exist) "cube.ddd", the bundle's files and the shader sources.
void PrepareScene(const std::string& folder);
// Loads "cube.ddd" from folder, the bundle by the name given (through the data archive when
// it is not on disk) and the shader slot. 1 when the shader slot loaded (0 without shader
// objects).
int LoadScene(const std::string& folder, const std::string& bundleName);

struct SceneInput {
    double time = 0;          // seconds: the camera's orbit and the objects' turns
    double mouseX = -1;       // screen position to pick at; negative: no picking
    double mouseY = -1;
    bool shadows = true;      // false: the shadow light is never set
};

// What a frame saw. Screen positions come from WorldToScreen3D (-1 when off screen).
struct SceneOutput {
    int picked = -1;          // object under the mouse, -1 for none
    double pickDistance = 0;  // RayDistance3D of the picked object
    int pickFace = 0;         // LastHitFace3D after the picked object's ray test
    int probeHitsBall = 0;    // HitSphere3D of the orbiting probe against the ball
    double screenX[8] = {};   // by object number: the centre on screen
    double screenY[8] = {};
    double shadowX = -1, shadowY = -1;  // a ground point in the cube's shadow
    double openX = -1, openY = -1;      // a lit ground point nothing shades
    double spriteX = -1, spriteY = -1;  // the billboard's centre
    double labelX = -1, labelY = -1;    // where the picked object's name is printed
};

// Draws one frame of the scene from Start3D to End3D (ShowScreen is the caller's).
SceneOutput DrawScene(const SceneInput& input);

}  // namespace demo3d
