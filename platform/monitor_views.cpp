#include "platform/monitor_views.h"

#include <algorithm>

namespace {

bool isEmpty(const Rect& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

Rect intersection(const Rect& a, const Rect& b) {
  return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// From virtual-screen coordinates (y down) to the surface's pixels with the
// origin at its bottom left, as glViewport takes them.
View viewOf(const Rect& area, const Rect& surface) {
  return View{area.left - surface.left, surface.bottom - area.bottom, area.right - area.left,
              area.bottom - area.top};
}

View wholeSurface(const Rect& surface) { return viewOf(surface, surface); }

bool sameView(const View& a, const View& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

std::vector<View> monitorViews(const MonitorList& monitors, const Rect& surface, uint32_t layout) {
  layout = knownLayout(layout);
  if (layout == LAYOUT_SPAN) return {wholeSurface(surface)};

  // The primary first: with several views, index 0 is the one a user looks
  // at, and primary-only takes just that one.
  std::vector<const MonitorPlace*> ordered;
  if (monitors.primary < monitors.places.size()) ordered.push_back(&monitors.places[monitors.primary]);
  for (size_t i = 0; i < monitors.places.size(); ++i)
    if (i != monitors.primary) ordered.push_back(&monitors.places[i]);

  std::vector<View> views;
  for (const MonitorPlace* monitor : ordered) {
    Rect area = intersection(monitor->bounds, surface);
    if (isEmpty(area)) continue;
    View view = viewOf(area, surface);
    // Mirrored outputs share one place: drawing it twice shows nothing more.
    if (std::any_of(views.begin(), views.end(), [&](const View& drawn) { return sameView(drawn, view); })) continue;
    views.push_back(view);
    if (layout == LAYOUT_PRIMARY_ONLY) break;
  }
  if (views.empty()) views.push_back(wholeSurface(surface));
  return views;
}

bool leavesGaps(const std::vector<View>& views, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  // The views' edges cut the surface into cells; each cell lies wholly
  // inside or wholly outside every view, so testing one point per cell
  // settles it however the views overlap.
  std::vector<int32_t> xs{0, width}, ys{0, height};
  for (const View& view : views) {
    xs.push_back(std::clamp(view.x, 0, width));
    xs.push_back(std::clamp(view.x + view.width, 0, width));
    ys.push_back(std::clamp(view.y, 0, height));
    ys.push_back(std::clamp(view.y + view.height, 0, height));
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
      int32_t x = xs[i], y = ys[j];
      bool covered = std::any_of(views.begin(), views.end(), [&](const View& view) {
        return x >= view.x && x < view.x + view.width && y >= view.y && y < view.y + view.height;
      });
      if (!covered) return true;
    }
  }
  return false;
}
