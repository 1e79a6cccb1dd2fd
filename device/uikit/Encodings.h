// Type encodings of the geometry the UIKit stand-ins pass, as a 64-bit device registers them.
#pragma once

#define FERROWICK_CGRECT "{CGRect={CGPoint=dd}{CGSize=dd}}"
#define FERROWICK_CGSIZE "{CGSize=dd}"
