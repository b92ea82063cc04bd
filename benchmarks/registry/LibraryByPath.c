/* Stands in for the library when bench-start is linked. It holds nothing; its name is the path of the library, which the
   program then names in place of the library's own name (CMakeLists.txt says why). */
