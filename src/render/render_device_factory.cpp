/*
 * Picks a renderer creator from a singly linked list by case-insensitive name, falling back to the
 * list's head.
 */
#include "render/render_device_factory.h"

#include <strings.h>

namespace KST::Render {

const RendererFactory* SelectRendererFactory(const RendererFactory* list, const char* name) {
    for (const RendererFactory* entry = list; entry && name; entry = entry->next) {
        if (entry->name && strcasecmp(entry->name, name) == 0) return entry;
    }
    return list;
}

}  // namespace KST::Render
