// Core Graphics geometry as UIKit passes it, by value. CGFloat is a double where pointers are
// 64-bit and a float on the 32-bit phones.
#pragma once

#if defined(__LP64__)
typedef double CGFloat;
#else
typedef float CGFloat;
#endif

struct CGPoint {
    CGFloat x;
    CGFloat y;
};

struct CGSize {
    CGFloat width;
    CGFloat height;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
};

inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    return CGRect{{x, y}, {width, height}};
}
