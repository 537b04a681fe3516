// Image sensor drivers: the register writers of the five sensor families and their
// initialisation sequences. They run on the main thread during camera bring-up while no mode
// thread runs; each register write is one board-driver command.
#pragma once

#include <cstdint>

// Failure latch of the MT9D111 and S5K4AWFX writers: 1 once one of their writes failed on
// every attempt, after which both skip every write until camera bring-up clears it.
extern uint32_t i2c_write_fail;
// MT9D111 writes that got past the latch; shown in that writer's retry message, never reset.
extern int32_t g_senCnt;

// Writers, four attempts each except the OV2643's one. The latch writers return the latch
// after the write; the others 0 on success and 1 when every attempt failed.
int MT9D111_reg_write(unsigned nReg, unsigned nData);
int S5K4AWFX_reg_write(unsigned value);  // register in the upper 16 bits, data in the lower
int OV10630_reg_write(unsigned regs, unsigned value);
int ZA10S10WriteReg(unsigned nReg, unsigned nData);
int OV2643_reg_write(unsigned regs, unsigned value);

// Sequences: 1 when the sequence ran, 0 when the sensor did not answer its probe.
unsigned MT9D111_Init();
unsigned S5K4AWFX_init();
unsigned OV2643_init();
unsigned OV10630_init();
unsigned SerDesOV10630_init();
unsigned ZeeAnn10S10Init();
