# A module of many exception handlers: compiling it collects garbage
# several times, and the parse tree and the compiler data must survive.
try: x0 = [0, "s0", (0, 0.5)]
except ValueError as e: print(e)
try: x1 = [1, "s1", (1, 1.5)]
except ValueError as e: print(e)
try: x2 = [2, "s2", (2, 2.5)]
except ValueError as e: print(e)
try: x3 = [3, "s3", (3, 3.5)]
except ValueError as e: print(e)
try: x4 = [4, "s4", (4, 4.5)]
except ValueError as e: print(e)
try: x5 = [5, "s5", (5, 5.5)]
except ValueError as e: print(e)
try: x6 = [6, "s6", (6, 6.5)]
except ValueError as e: print(e)
try: x7 = [7, "s7", (7, 7.5)]
except ValueError as e: print(e)
try: x8 = [8, "s8", (8, 8.5)]
except ValueError as e: print(e)
try: x9 = [9, "s9", (9, 9.5)]
except ValueError as e: print(e)
try: x10 = [10, "s10", (10, 10.5)]
except ValueError as e: print(e)
try: x11 = [11, "s11", (11, 11.5)]
except ValueError as e: print(e)
try: x12 = [12, "s12", (12, 12.5)]
except ValueError as e: print(e)
try: x13 = [13, "s13", (13, 13.5)]
except ValueError as e: print(e)
try: x14 = [14, "s14", (14, 14.5)]
except ValueError as e: print(e)
try: x15 = [15, "s15", (15, 15.5)]
except ValueError as e: print(e)
try: x16 = [16, "s16", (16, 16.5)]
except ValueError as e: print(e)
try: x17 = [17, "s17", (17, 17.5)]
except ValueError as e: print(e)
try: x18 = [18, "s18", (18, 18.5)]
except ValueError as e: print(e)
try: x19 = [19, "s19", (19, 19.5)]
except ValueError as e: print(e)
try: x20 = [20, "s20", (20, 20.5)]
except ValueError as e: print(e)
try: x21 = [21, "s21", (21, 21.5)]
except ValueError as e: print(e)
try: x22 = [22, "s22", (22, 22.5)]
except ValueError as e: print(e)
try: x23 = [23, "s23", (23, 23.5)]
except ValueError as e: print(e)
try: x24 = [24, "s24", (24, 24.5)]
except ValueError as e: print(e)
try: x25 = [25, "s25", (25, 25.5)]
except ValueError as e: print(e)
try: x26 = [26, "s26", (26, 26.5)]
except ValueError as e: print(e)
try: x27 = [27, "s27", (27, 27.5)]
except ValueError as e: print(e)
try: x28 = [28, "s28", (28, 28.5)]
except ValueError as e: print(e)
try: x29 = [29, "s29", (29, 29.5)]
except ValueError as e: print(e)
try: x30 = [30, "s30", (30, 30.5)]
except ValueError as e: print(e)
try: x31 = [31, "s31", (31, 31.5)]
except ValueError as e: print(e)
try: x32 = [32, "s32", (32, 32.5)]
except ValueError as e: print(e)
try: x33 = [33, "s33", (33, 33.5)]
except ValueError as e: print(e)
try: x34 = [34, "s34", (34, 34.5)]
except ValueError as e: print(e)
try: x35 = [35, "s35", (35, 35.5)]
except ValueError as e: print(e)
try: x36 = [36, "s36", (36, 36.5)]
except ValueError as e: print(e)
try: x37 = [37, "s37", (37, 37.5)]
except ValueError as e: print(e)
try: x38 = [38, "s38", (38, 38.5)]
except ValueError as e: print(e)
try: x39 = [39, "s39", (39, 39.5)]
except ValueError as e: print(e)
try: x40 = [40, "s40", (40, 40.5)]
except ValueError as e: print(e)
try: x41 = [41, "s41", (41, 41.5)]
except ValueError as e: print(e)
try: x42 = [42, "s42", (42, 42.5)]
except ValueError as e: print(e)
try: x43 = [43, "s43", (43, 43.5)]
except ValueError as e: print(e)
try: x44 = [44, "s44", (44, 44.5)]
except ValueError as e: print(e)
try: x45 = [45, "s45", (45, 45.5)]
except ValueError as e: print(e)
try: x46 = [46, "s46", (46, 46.5)]
except ValueError as e: print(e)
try: x47 = [47, "s47", (47, 47.5)]
except ValueError as e: print(e)
try: x48 = [48, "s48", (48, 48.5)]
except ValueError as e: print(e)
try: x49 = [49, "s49", (49, 49.5)]
except ValueError as e: print(e)
try: x50 = [50, "s50", (50, 50.5)]
except ValueError as e: print(e)
try: x51 = [51, "s51", (51, 51.5)]
except ValueError as e: print(e)
try: x52 = [52, "s52", (52, 52.5)]
except ValueError as e: print(e)
try: x53 = [53, "s53", (53, 53.5)]
except ValueError as e: print(e)
try: x54 = [54, "s54", (54, 54.5)]
except ValueError as e: print(e)
try: x55 = [55, "s55", (55, 55.5)]
except ValueError as e: print(e)
try: x56 = [56, "s56", (56, 56.5)]
except ValueError as e: print(e)
try: x57 = [57, "s57", (57, 57.5)]
except ValueError as e: print(e)
try: x58 = [58, "s58", (58, 58.5)]
except ValueError as e: print(e)
try: x59 = [59, "s59", (59, 59.5)]
except ValueError as e: print(e)
try: x60 = [60, "s60", (60, 60.5)]
except ValueError as e: print(e)
try: x61 = [61, "s61", (61, 61.5)]
except ValueError as e: print(e)
try: x62 = [62, "s62", (62, 62.5)]
except ValueError as e: print(e)
try: x63 = [63, "s63", (63, 63.5)]
except ValueError as e: print(e)
try: x64 = [64, "s64", (64, 64.5)]
except ValueError as e: print(e)
try: x65 = [65, "s65", (65, 65.5)]
except ValueError as e: print(e)
try: x66 = [66, "s66", (66, 66.5)]
except ValueError as e: print(e)
try: x67 = [67, "s67", (67, 67.5)]
except ValueError as e: print(e)
try: x68 = [68, "s68", (68, 68.5)]
except ValueError as e: print(e)
try: x69 = [69, "s69", (69, 69.5)]
except ValueError as e: print(e)
try: x70 = [70, "s70", (70, 70.5)]
except ValueError as e: print(e)
try: x71 = [71, "s71", (71, 71.5)]
except ValueError as e: print(e)
try: x72 = [72, "s72", (72, 72.5)]
except ValueError as e: print(e)
try: x73 = [73, "s73", (73, 73.5)]
except ValueError as e: print(e)
try: x74 = [74, "s74", (74, 74.5)]
except ValueError as e: print(e)
try: x75 = [75, "s75", (75, 75.5)]
except ValueError as e: print(e)
try: x76 = [76, "s76", (76, 76.5)]
except ValueError as e: print(e)
try: x77 = [77, "s77", (77, 77.5)]
except ValueError as e: print(e)
try: x78 = [78, "s78", (78, 78.5)]
except ValueError as e: print(e)
try: x79 = [79, "s79", (79, 79.5)]
except ValueError as e: print(e)
try: x80 = [80, "s80", (80, 80.5)]
except ValueError as e: print(e)
try: x81 = [81, "s81", (81, 81.5)]
except ValueError as e: print(e)
try: x82 = [82, "s82", (82, 82.5)]
except ValueError as e: print(e)
try: x83 = [83, "s83", (83, 83.5)]
except ValueError as e: print(e)
try: x84 = [84, "s84", (84, 84.5)]
except ValueError as e: print(e)
try: x85 = [85, "s85", (85, 85.5)]
except ValueError as e: print(e)
try: x86 = [86, "s86", (86, 86.5)]
except ValueError as e: print(e)
try: x87 = [87, "s87", (87, 87.5)]
except ValueError as e: print(e)
try: x88 = [88, "s88", (88, 88.5)]
except ValueError as e: print(e)
try: x89 = [89, "s89", (89, 89.5)]
except ValueError as e: print(e)
try: x90 = [90, "s90", (90, 90.5)]
except ValueError as e: print(e)
try: x91 = [91, "s91", (91, 91.5)]
except ValueError as e: print(e)
try: x92 = [92, "s92", (92, 92.5)]
except ValueError as e: print(e)
try: x93 = [93, "s93", (93, 93.5)]
except ValueError as e: print(e)
try: x94 = [94, "s94", (94, 94.5)]
except ValueError as e: print(e)
try: x95 = [95, "s95", (95, 95.5)]
except ValueError as e: print(e)
try: x96 = [96, "s96", (96, 96.5)]
except ValueError as e: print(e)
try: x97 = [97, "s97", (97, 97.5)]
except ValueError as e: print(e)
try: x98 = [98, "s98", (98, 98.5)]
except ValueError as e: print(e)
try: x99 = [99, "s99", (99, 99.5)]
except ValueError as e: print(e)
try: x100 = [100, "s100", (100, 100.5)]
except ValueError as e: print(e)
try: x101 = [101, "s101", (101, 101.5)]
except ValueError as e: print(e)
try: x102 = [102, "s102", (102, 102.5)]
except ValueError as e: print(e)
try: x103 = [103, "s103", (103, 103.5)]
except ValueError as e: print(e)
try: x104 = [104, "s104", (104, 104.5)]
except ValueError as e: print(e)
try: x105 = [105, "s105", (105, 105.5)]
except ValueError as e: print(e)
try: x106 = [106, "s106", (106, 106.5)]
except ValueError as e: print(e)
try: x107 = [107, "s107", (107, 107.5)]
except ValueError as e: print(e)
try: x108 = [108, "s108", (108, 108.5)]
except ValueError as e: print(e)
try: x109 = [109, "s109", (109, 109.5)]
except ValueError as e: print(e)
try: x110 = [110, "s110", (110, 110.5)]
except ValueError as e: print(e)
try: x111 = [111, "s111", (111, 111.5)]
except ValueError as e: print(e)
try: x112 = [112, "s112", (112, 112.5)]
except ValueError as e: print(e)
try: x113 = [113, "s113", (113, 113.5)]
except ValueError as e: print(e)
try: x114 = [114, "s114", (114, 114.5)]
except ValueError as e: print(e)
try: x115 = [115, "s115", (115, 115.5)]
except ValueError as e: print(e)
try: x116 = [116, "s116", (116, 116.5)]
except ValueError as e: print(e)
try: x117 = [117, "s117", (117, 117.5)]
except ValueError as e: print(e)
try: x118 = [118, "s118", (118, 118.5)]
except ValueError as e: print(e)
try: x119 = [119, "s119", (119, 119.5)]
except ValueError as e: print(e)
try: x120 = [120, "s120", (120, 120.5)]
except ValueError as e: print(e)
try: x121 = [121, "s121", (121, 121.5)]
except ValueError as e: print(e)
try: x122 = [122, "s122", (122, 122.5)]
except ValueError as e: print(e)
try: x123 = [123, "s123", (123, 123.5)]
except ValueError as e: print(e)
try: x124 = [124, "s124", (124, 124.5)]
except ValueError as e: print(e)
try: x125 = [125, "s125", (125, 125.5)]
except ValueError as e: print(e)
try: x126 = [126, "s126", (126, 126.5)]
except ValueError as e: print(e)
try: x127 = [127, "s127", (127, 127.5)]
except ValueError as e: print(e)
try: x128 = [128, "s128", (128, 128.5)]
except ValueError as e: print(e)
try: x129 = [129, "s129", (129, 129.5)]
except ValueError as e: print(e)
try: x130 = [130, "s130", (130, 130.5)]
except ValueError as e: print(e)
try: x131 = [131, "s131", (131, 131.5)]
except ValueError as e: print(e)
try: x132 = [132, "s132", (132, 132.5)]
except ValueError as e: print(e)
try: x133 = [133, "s133", (133, 133.5)]
except ValueError as e: print(e)
try: x134 = [134, "s134", (134, 134.5)]
except ValueError as e: print(e)
try: x135 = [135, "s135", (135, 135.5)]
except ValueError as e: print(e)
try: x136 = [136, "s136", (136, 136.5)]
except ValueError as e: print(e)
try: x137 = [137, "s137", (137, 137.5)]
except ValueError as e: print(e)
try: x138 = [138, "s138", (138, 138.5)]
except ValueError as e: print(e)
try: x139 = [139, "s139", (139, 139.5)]
except ValueError as e: print(e)
try: x140 = [140, "s140", (140, 140.5)]
except ValueError as e: print(e)
try: x141 = [141, "s141", (141, 141.5)]
except ValueError as e: print(e)
try: x142 = [142, "s142", (142, 142.5)]
except ValueError as e: print(e)
try: x143 = [143, "s143", (143, 143.5)]
except ValueError as e: print(e)
try: x144 = [144, "s144", (144, 144.5)]
except ValueError as e: print(e)
try: x145 = [145, "s145", (145, 145.5)]
except ValueError as e: print(e)
try: x146 = [146, "s146", (146, 146.5)]
except ValueError as e: print(e)
try: x147 = [147, "s147", (147, 147.5)]
except ValueError as e: print(e)
try: x148 = [148, "s148", (148, 148.5)]
except ValueError as e: print(e)
try: x149 = [149, "s149", (149, 149.5)]
except ValueError as e: print(e)
try: x150 = [150, "s150", (150, 150.5)]
except ValueError as e: print(e)
try: x151 = [151, "s151", (151, 151.5)]
except ValueError as e: print(e)
try: x152 = [152, "s152", (152, 152.5)]
except ValueError as e: print(e)
try: x153 = [153, "s153", (153, 153.5)]
except ValueError as e: print(e)
try: x154 = [154, "s154", (154, 154.5)]
except ValueError as e: print(e)
try: x155 = [155, "s155", (155, 155.5)]
except ValueError as e: print(e)
try: x156 = [156, "s156", (156, 156.5)]
except ValueError as e: print(e)
try: x157 = [157, "s157", (157, 157.5)]
except ValueError as e: print(e)
try: x158 = [158, "s158", (158, 158.5)]
except ValueError as e: print(e)
try: x159 = [159, "s159", (159, 159.5)]
except ValueError as e: print(e)
try: x160 = [160, "s160", (160, 160.5)]
except ValueError as e: print(e)
try: x161 = [161, "s161", (161, 161.5)]
except ValueError as e: print(e)
try: x162 = [162, "s162", (162, 162.5)]
except ValueError as e: print(e)
try: x163 = [163, "s163", (163, 163.5)]
except ValueError as e: print(e)
try: x164 = [164, "s164", (164, 164.5)]
except ValueError as e: print(e)
try: x165 = [165, "s165", (165, 165.5)]
except ValueError as e: print(e)
try: x166 = [166, "s166", (166, 166.5)]
except ValueError as e: print(e)
try: x167 = [167, "s167", (167, 167.5)]
except ValueError as e: print(e)
try: x168 = [168, "s168", (168, 168.5)]
except ValueError as e: print(e)
try: x169 = [169, "s169", (169, 169.5)]
except ValueError as e: print(e)
try: x170 = [170, "s170", (170, 170.5)]
except ValueError as e: print(e)
try: x171 = [171, "s171", (171, 171.5)]
except ValueError as e: print(e)
try: x172 = [172, "s172", (172, 172.5)]
except ValueError as e: print(e)
try: x173 = [173, "s173", (173, 173.5)]
except ValueError as e: print(e)
try: x174 = [174, "s174", (174, 174.5)]
except ValueError as e: print(e)
try: x175 = [175, "s175", (175, 175.5)]
except ValueError as e: print(e)
try: x176 = [176, "s176", (176, 176.5)]
except ValueError as e: print(e)
try: x177 = [177, "s177", (177, 177.5)]
except ValueError as e: print(e)
try: x178 = [178, "s178", (178, 178.5)]
except ValueError as e: print(e)
try: x179 = [179, "s179", (179, 179.5)]
except ValueError as e: print(e)
try: x180 = [180, "s180", (180, 180.5)]
except ValueError as e: print(e)
try: x181 = [181, "s181", (181, 181.5)]
except ValueError as e: print(e)
try: x182 = [182, "s182", (182, 182.5)]
except ValueError as e: print(e)
try: x183 = [183, "s183", (183, 183.5)]
except ValueError as e: print(e)
try: x184 = [184, "s184", (184, 184.5)]
except ValueError as e: print(e)
try: x185 = [185, "s185", (185, 185.5)]
except ValueError as e: print(e)
try: x186 = [186, "s186", (186, 186.5)]
except ValueError as e: print(e)
try: x187 = [187, "s187", (187, 187.5)]
except ValueError as e: print(e)
try: x188 = [188, "s188", (188, 188.5)]
except ValueError as e: print(e)
try: x189 = [189, "s189", (189, 189.5)]
except ValueError as e: print(e)
print(x0, x189)
