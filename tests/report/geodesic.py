"""For each pair "lat1 lon1 lat2 lon2" on the command line (four numbers per pair), prints two
distances in metres: the single-pass inverse formula (lambda = L, no iteration; the arc from the
two-argument arc tangent) evaluated here on its own, and the geodesic of an independent geodesy
library."""
import math
import sys

from geographiclib.geodesic import Geodesic


def single_pass(lat1, lon1, lat2, lon2):
    if lat1 == lat2 and lon1 == lon2:
        return 0.0
    f1 = 0.9966471893
    p1, p2 = math.radians(lat1), math.radians(lat2)
    big_l = math.radians(lon2 - lon1)
    u1 = math.atan(f1 * math.tan(p1))
    u2 = math.atan(f1 * math.tan(p2))
    sin_s = math.hypot(math.cos(u2) * math.sin(big_l),
                       math.cos(u1) * math.sin(u2) - math.sin(u1) * math.cos(u2) * math.cos(big_l))
    cos_s = math.sin(u1) * math.sin(u2) + math.cos(u1) * math.cos(u2) * math.cos(big_l)
    s = math.atan2(sin_s, cos_s)
    sin_a = 0.0 if sin_s == 0 else math.cos(u1) * math.cos(u2) * math.sin(big_l) / sin_s
    cos2_a = max(0.0, 1 - sin_a ** 2)
    c2m = 0.0 if cos2_a == 0 else cos_s - 2 * math.sin(u1) * math.sin(u2) / cos2_a
    u_sq = cos2_a * 272331607433.1797 / 40408299983335.82
    a = 1 + u_sq / 16384 * (4096 + u_sq * (-768 + u_sq * (320 - 175 * u_sq)))
    b = u_sq / 1024 * (256 + u_sq * (-128 + u_sq * (74 - 47 * u_sq)))
    ds = b * sin_s * (c2m + b / 4 * (cos_s * (2 * c2m ** 2 - 1)
                                     - b / 6 * c2m * (4 * sin_s ** 2 - 3) * (4 * c2m ** 2 - 3)))
    return 6356752.31414091 * a * (s - ds)


values = [float(v) for v in sys.argv[1:]]
for i in range(0, len(values), 4):
    lat1, lon1, lat2, lon2 = values[i:i + 4]
    geodesic = Geodesic.WGS84.Inverse(lat1, lon1, lat2, lon2)["s12"]
    print("%.17g %.17g" % (single_pass(lat1, lon1, lat2, lon2), geodesic))
