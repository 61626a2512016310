/*
 * Checks a shared object by reading its headers, without mapping or running any of it. The checks
 * build on each other: the file's type and size come first, then the identification bytes, then
 * the header fields, and only then the tables those fields locate. The first check that fails ends
 * the work with a short reason, and the descriptor is closed on every way out.
 */
#include "app/LibraryFile.h"

#include <cstring>
#include <memory>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Types.h"

namespace VELMORA {

namespace {

#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kMachine = EM_ARM;
#elif defined(__riscv)
constexpr unsigned kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr unsigned kMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr unsigned kMachine = EM_S390;
#else
constexpr unsigned kMachine = EM_NONE; // not checked; the loader refuses a foreign machine itself
#endif

// Taken from the pointer size rather than the machine, since the two can differ: an x32 build
// pairs EM_X86_64 with ELFCLASS32.
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

// Sole owner of the descriptor; a copy would close the same one twice.
class File {
public:
    explicit File(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {}
    ~File()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    // Reads `size` bytes at `offset` whole.
    bool Read(void* out, std::size_t size, u64 offset) const
    {
        auto* bytes = static_cast<char*>(out);
        // pread may deliver less than asked, so the loop continues from where it stopped. An error
        // or an early end of file fails the whole read, with `out` possibly part filled.
        while (size > 0) {
            const ssize_t n = pread(fd_, bytes, size, static_cast<off_t>(offset));
            if (n <= 0)
                return false;
            bytes += n;
            size -= static_cast<std::size_t>(n);
            offset += static_cast<u64>(n);
        }
        return true;
    }

private:
    int fd_;
};

// offset + length <= size, without overflow.
bool Within(u64 offset, u64 length, u64 size)
{
    // With offset 100, length 2^64 - 1 and size 200, a plain sum would wrap to 99 and pass; here
    // the length is compared with the 100 bytes left and fails.
    return offset <= size && length <= size - offset;
}

} // namespace

std::string SharedObjectFault(const char* path)
{
    // Opened without blocking, so a FIFO is told apart by its type below.
    File file(path);
    struct stat info;
    // Asked of the open descriptor, not the path, so the type and size belong to the very file
    // read below.
    if (!file.Open() || fstat(file.Descriptor(), &info) != 0)
        return "cannot be read";
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    const u64 size = static_cast<u64>(info.st_size);

    ElfW(Ehdr) header;
    if (size < sizeof header || !file.Read(&header, sizeof header, 0))
        return "too short for an ELF header";
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "not an ELF file";
    // Class and byte order must match before any field past e_ident is used, because ElfW gives
    // the header this build's own layout.
    if (header.e_ident[EI_CLASS] != kClass)
        return sizeof(void*) == 8 ? "not a 64-bit ELF file" : "not a 32-bit ELF file";
    if (header.e_ident[EI_DATA] != kByteOrder)
        return "ELF file of the other byte order";
    if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT)
        return "unknown ELF version";
    if (header.e_type != ET_DYN)
        return "not a shared object";
    if (kMachine != EM_NONE && header.e_machine != kMachine)
        return "built for another machine";
    if (header.e_ehsize != sizeof header)
        return "unexpected ELF header size";

    // The table is read straight into an array of Phdr, so the entry size must match exactly.
    // PN_XNUM means the true count is stored elsewhere, which is not followed here.
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
        return "no usable program headers";
    // The count is a 16-bit field, so neither the product nor the allocation can grow large: at
    // most 65534 * 56 bytes in a 64-bit build.
    const u64 tableSize = static_cast<u64>(header.e_phnum) * sizeof(ElfW(Phdr));
    if (!Within(header.e_phoff, tableSize, size))
        return "program headers lie beyond the end of the file";
    const std::unique_ptr<ElfW(Phdr)[]> segments(new ElfW(Phdr)[header.e_phnum]);
    if (!file.Read(segments.get(), tableSize, header.e_phoff))
        return "program headers cannot be read";
    unsigned loads = 0;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        const ElfW(Phdr)& segment = segments[i];
        // Applies to segments of every type. One with no bytes in the file is passed over, as its
        // offset then locates nothing.
        if (segment.p_filesz > 0 && !Within(segment.p_offset, segment.p_filesz, size))
            return "a segment lies beyond the end of the file";
        if (segment.p_type == PT_LOAD) {
            ++loads;
            // The reverse is normal: memory beyond p_filesz is zero-filled, as for .bss.
            if (segment.p_filesz > segment.p_memsz)
                return "a loadable segment is larger in the file than in memory";
        }
    }
    if (loads == 0)
        return "no loadable segment";

    // The loader does not read the sections, but a copy cut short loses them
    // first: their table ends the file.
    if (header.e_shoff != 0) {
        // A count of 0 beside a nonzero offset means the real count is kept in the first section
        // header, so at least that one entry must fit.
        const u64 count = header.e_shnum != 0 ? header.e_shnum : 1;
        if (header.e_shentsize != sizeof(ElfW(Shdr)) || !Within(header.e_shoff, count * sizeof(ElfW(Shdr)), size))
            return "section headers lie beyond the end of the file";
    }
    return std::string();
}

} // namespace VELMORA
