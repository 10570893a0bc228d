#pragma once

// The page zoom steps: each step multiplies or divides by 1.2, within (0.5, 3.0).
class KVPageZoom {
public:
    static constexpr double step = 1.2;
    static constexpr double largest = 3.0;
    static constexpr double smallest = 0.5;

    static bool canZoomIn(double factor) { return factor * step < largest; }
    static bool canZoomOut(double factor) { return factor / step > smallest; }
    static bool canResetZoom(double factor) { return factor != 1.0; }

    // The factor after the step, or the factor unchanged when the step is not allowed.
    static double zoomedIn(double factor) { return canZoomIn(factor) ? factor * step : factor; }
    static double zoomedOut(double factor) { return canZoomOut(factor) ? factor / step : factor; }
};
