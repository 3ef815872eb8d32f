// scene.cpp - the list operations.
#include "scene/scene.h"

namespace korvel {

// Hands a reader's store over to the scene and keeps the intrusive lists: items join at the head,
// so lists run newest first, and freeList only unlinks, leaving memory to the arena.
void takeElements(Scene& scene, const ElementStore& store) {
    scene.objects = store.primitives.newest;
    scene.primitives = store.primitives.count;
    scene.lights = store.lights;
    scene.drawsRandom = store.drawsRandom;
}

void addToList(Object** head, Object* item) {
    item->next = *head;
    *head = item;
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

} // namespace korvel
