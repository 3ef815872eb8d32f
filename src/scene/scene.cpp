// scene.cpp - the scene and run-setting globals, their reset, and the lists.
#include "scene/scene.h"

#include "scene/arena.h"
#include "scene/settings.h"

namespace korvel {

Object* myObjectList = nullptr;
Object* myLightList = nullptr;
NamedColor* myColorList = nullptr;
Display myDisplay;
Haze myHaze;
Color myBackGroundColor{0.0, 0.0, 0.0};
ViewPoint myViewPoint;
Vector Slab[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
int nPrims = 0;
bool sceneDrawsRandom = false;

int iAntialias = AA_NONE;
int adapt_dist = 20;
int iImageType = IMAGE_BMP;
int jitter = 0;
int iPQSize = 128;
int bunching = 4;
std::string inputFileName;
int iBounds[8][2] = {};
int iThreads = 0;
int showStats = 0;
int quiet = 0;

void resetSceneState() {
    myObjectList = nullptr;
    myLightList = nullptr;
    releaseColorList();
    myDisplay = Display{};
    myHaze = Haze{};
    myBackGroundColor = Color{0.0, 0.0, 0.0};
    myViewPoint = ViewPoint{};
    Slab[0] = {1.0, 0.0, 0.0};
    Slab[1] = {0.0, 1.0, 0.0};
    Slab[2] = {0.0, 0.0, 1.0};
    nPrims = 0;
    sceneDrawsRandom = false;
    iAntialias = AA_NONE;
    adapt_dist = 20;
    iImageType = IMAGE_BMP;
    jitter = 0;
    iPQSize = 128;
    bunching = 4;
    inputFileName.clear();
    for (auto& range : iBounds) range[0] = range[1] = 0;
    iThreads = 0;
    showStats = 0;
    quiet = 0;
    releaseRecords();
}

void addToList(Object** head, Object* item) {
    item->next = *head;
    *head = item;
}

namespace {

constinit thread_local PrimitiveRun* collecting = nullptr; // where this thread's primitives go, when set

} // namespace

void addPrimitive(Object* element) {
    if (PrimitiveRun* run = collecting) {
        element->next = run->newest;
        run->newest = element;
        if (!run->oldest) run->oldest = element;
        ++run->count;
        return;
    }
    addToList(&myObjectList, element);
    ++nPrims;
}

void collectPrimitives(PrimitiveRun* run) { collecting = run; }

void addPrimitiveRun(const PrimitiveRun& run) {
    if (run.count == 0) return;
    run.oldest->next = myObjectList;
    myObjectList = run.newest;
    nPrims += run.count;
}

int freeList(Object** head) {
    int count = 0;
    while (*head) {
        Object* first = *head;
        *head = first->next;
        first->next = nullptr;
        ++count;
    }
    return count;
}

void releaseColorList() {
    while (myColorList) {
        NamedColor* next = myColorList->next;
        delete myColorList;
        myColorList = next;
    }
}

} // namespace korvel
