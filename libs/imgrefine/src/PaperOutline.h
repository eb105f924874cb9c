// The sheet's outline where it stands out from the backing: the paper's
// mask on the averaged frame, its hull and least rectangle, and each side's
// edge fitted along the normals across it.
#ifndef IMGREFINE_PAPEROUTLINE_H
#define IMGREFINE_PAPEROUTLINE_H

#include "FrameBacking.h"
#include "PageFormat.h"
#include "PaperGeometry.h"
#include "ReducedLuma.h"

#include <cstdint>
#include <vector>

namespace imgrefine {

class PaperOutline {
public:
    struct Point {
        double x, y;
    };
    struct SideFit {
        bool valid = false;
        double angle = 0;
        double weight = 0;
        double outX = 0, outY = 0; // the side's outward normal
        std::vector<Point> points;
    };

    // `reduced`, `chroma` and `backing` must outlive this; the backing is
    // measured before the sheet is masked.
    PaperOutline(const uint8_t* image, const PageFormat& page, const ReducedLuma& reduced, const ReducedLuma& chroma,
                 const FrameBacking& backing);

    // The paper on the reduced image. False where no piece large enough
    // stands out from the backing, or where the sheet covers nearly the
    // whole outline of the frame.
    bool maskPaper(std::vector<uint8_t>& mask);
    std::vector<Point> hullOf(const std::vector<uint8_t>& mask) const;
    static PaperGeometry extentAt(const std::vector<Point>& points, double angle);
    // The whole frame's extent along axes turned by `angle`.
    static PaperGeometry frameExtent(const PageFormat& page, double angle);
    PaperGeometry minimumRectangle(const std::vector<Point>& hull) const;
    // The angles (within 45 degrees) of the hull's stretches that do not
    // run along the frame's edge, longest first.
    std::vector<double> ownStretchAngles(const std::vector<Point>& hull) const;
    SideFit fitSide(const PaperGeometry& rough, int side) const;

private:
    bool largestPiece(std::vector<uint8_t>& mask) const;
    bool onFrameBorder(const Point& a, const Point& b) const;
    bool edgeAlongNormal(double px, double py, double nx, double ny, double reach, Point& edge) const;
    bool edgeInProfile(const std::vector<double>& profile, double px, double py, double nx, double ny, double reach,
                       Point& edge) const;

    const uint8_t* image_;
    const PageFormat& page_;
    const ReducedLuma& reduced_;
    const ReducedLuma& chroma_; // colour pages only
    const FrameBacking& backing_;
    bool paperBrighter_ = true; // than the backing: a dark one, or a light one grayer than the sheet
};

} // namespace imgrefine

#endif
