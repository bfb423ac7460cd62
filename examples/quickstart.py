"""A first look at zadezozad: what the library can do so far."""

import zadezozad as zz

print("zadezozad", zz.version())

# Record a computation on a tape active on this thread.
with zz.tape():
    print("a tape is active inside the block")
print("registered names:", len(zz._core.__all__))
