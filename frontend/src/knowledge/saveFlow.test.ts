import { describe, expect, it } from 'vitest'
import { createResourceSaver, type ResourceWriter } from './saveFlow'

function writer(failSubmits: number) {
  const calls: string[] = []
  let nextId = 7
  let version = 0
  const w: ResourceWriter = {
    async write(id) {
      calls.push(id === undefined ? 'create' : 'update:' + id)
      version += 1
      return { id: id ?? nextId++, version }
    },
    async submit(saved) {
      calls.push(`submit:${saved.id}@${saved.version}`)
      if (failSubmits-- > 0) throw new Error('提交失败')
    },
  }
  return { w, calls }
}

describe('saving and submitting a new resource', () => {
  it('retries only the submit after it failed, without creating a duplicate', async () => {
    const { w, calls } = writer(1)
    const saver = createResourceSaver(undefined)
    await expect(saver.save('form-a', true, w)).rejects.toThrow('提交失败')
    expect(saver.id).toBe(7)
    await saver.save('form-a', true, w)
    expect(calls).toEqual(['create', 'submit:7@1', 'submit:7@1'])
  })

  it('updates the created resource when the form changed before the retry', async () => {
    const { w, calls } = writer(1)
    const saver = createResourceSaver(undefined)
    await saver.save('form-a', true, w).catch(() => {})
    await saver.save('form-b', true, w)
    expect(calls).toEqual(['create', 'submit:7@1', 'update:7', 'submit:7@2'])
  })

  it('writes an existing resource to its own id', async () => {
    const { w, calls } = writer(0)
    await createResourceSaver(3).save('f', false, w)
    expect(calls).toEqual(['update:3'])
  })
})
