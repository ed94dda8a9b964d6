/*
 * Turns an SkPath into Cairo path commands. Each verb takes its points in order from the shared
 * point list, and close takes none. `current` tracks the pen position, because quadratics need
 * their start point to become cubics.
 */
#include "graphics/cairobridge.h"

void GraphicsBridge::appendPath(cairo_t* cr, const SkPath& path) {
    const std::vector<SkPoint>& p = path.points;
    size_t i = 0;
    SkPoint current;
    for (SkPath::Verb verb : path.verbs) {
        switch (verb) {
        case SkPath::kMove_Verb:
            current = p[i++];
            cairo_move_to(cr, current.fX, current.fY);
            break;
        case SkPath::kLine_Verb:
            current = p[i++];
            cairo_line_to(cr, current.fX, current.fY);
            break;
        case SkPath::kQuad_Verb: {
            // The cubic that traces the same quadratic.
            SkPoint control = p[i], end = p[i + 1];
            // Each cubic control point lies two thirds of the way from an end point toward the
            // quadratic's control point. For example, from (0,0) through control (3,3) to (6,0),
            // c1 is (2,2) and c2 is (6,0)+(-3,3)·2/3 = (4,2).
            SkPoint c1 = current + (control - current) * (2.0f / 3), c2 = end + (control - end) * (2.0f / 3);
            cairo_curve_to(cr, c1.fX, c1.fY, c2.fX, c2.fY, end.fX, end.fY);
            // The next quadratic starts here, so it must be updated.
            current = end;
            i += 2;
            break;
        }
        case SkPath::kCubic_Verb:
            cairo_curve_to(cr, p[i].fX, p[i].fY, p[i + 1].fX, p[i + 1].fY, p[i + 2].fX, p[i + 2].fY);
            current = p[i + 2];
            i += 3;
            break;
        case SkPath::kClose_Verb:
            cairo_close_path(cr);
            break;
        }
    }
}
