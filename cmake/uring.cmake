# liburing, through pkg-config: the hasher reads small files in batches through io_uring. The
# library is always linked; whether the kernel lets a process use io_uring is found at run time.
pkg_check_modules(URING REQUIRED IMPORTED_TARGET liburing)
