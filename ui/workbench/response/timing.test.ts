import { barPercent, speedOf } from './TimingView'

describe('timing classes and bar', () => {
  it.each([
    [10, 'Fast', 2],
    [150, 'Fast', 7.5],
    [199, 'Fast', 9.95],
    [200, 'Moderate', 10],
    [499, 'Moderate', 24.95],
    [500, 'Slow', 25],
    [2500, 'Slow', 100],
    [0, 'Fast', 2],
  ])('%i ms -> %s, %f %%', (ms, label, percent) => {
    expect(speedOf(ms).label).toBe(label)
    expect(barPercent(ms)).toBeCloseTo(percent)
  })
})
