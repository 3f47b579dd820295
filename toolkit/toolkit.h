// The classic form controls the game is written against, on Qt Widgets: a window, labels, picture
// boxes, buttons, shapes and an overlay, with sizes in twips and places in their container's scale.
#pragma once

#include "toolkit/button.h"
#include "toolkit/control.h"
#include "toolkit/key.h"
#include "toolkit/label.h"
#include "toolkit/overlay.h"
#include "toolkit/picture_box.h"
#include "toolkit/shape.h"
#include "toolkit/table.h"
#include "toolkit/window.h"
