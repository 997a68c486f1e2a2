# Prints a free port below the kernel's ephemeral range (32768 and up), so
# that no outgoing connection takes it before a test server binds it; random,
# so that test runs at the same time rarely pick the same one.
import random
import socket

for _ in range(100):
    port = random.randint(20000, 32000)
    probe = socket.socket()
    try:
        probe.bind(("0.0.0.0", port))
        print(port)
        break
    except OSError:
        pass
    finally:
        probe.close()
