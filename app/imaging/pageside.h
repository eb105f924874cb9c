// The value of the front or of the rear side of a sheet, for the page
// pipeline's settings and tables, which keep one of each.
#pragma once

template <typename T>
T side(bool front, T frontValue, T rearValue)
{
    return front ? frontValue : rearValue;
}
